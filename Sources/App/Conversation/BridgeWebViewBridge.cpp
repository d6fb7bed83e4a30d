/*
 * Both overloads store the snapshot and its count of kept rows before they emit `updated`, so a
 * slot that asks latestSnapshot() or unchangedRows() gets the values belonging to that signal.
 */
#include "Conversation/BridgeWebViewBridge.h"

namespace corvane {

void BridgeWebViewBridge::publish(const Snapshot& snapshot) {
    m_latest = snapshot;
    m_unchangedRows.reset();
    emit updated(*m_latest);
}

void BridgeWebViewBridge::publish(Snapshot snapshot, const QList<BridgeConversationEntry>& rows,
                                  qsizetype unchangedRows) {
    // A row that takes the agent or the profile chosen now is drawn anew when the choice changed.
    const bool continues = m_latest && unchangedRows <= m_latest->entries.size() &&
                           unchangedRows <= rows.size() &&
                           m_latest->activeProfileTitle == snapshot.activeProfileTitle &&
                           m_latest->activeProviderTitle == snapshot.activeProviderTitle;
    if (continues) {
        // With 5 rows held, unchangedRows 3 and 6 new rows, the held list is cut to 3 and the new
        // rows 4 to 6 are appended.
        snapshot.entries = std::move(m_latest->entries);
        snapshot.entries.resize(unchangedRows);
        snapshot.entries.append(rows.mid(unchangedRows));
        m_unchangedRows = unchangedRows;
    } else {
        snapshot.entries = rows;
        m_unchangedRows.reset();
    }
    m_latest = std::move(snapshot);
    emit updated(*m_latest);
}

} // namespace corvane
