#pragma once

#include "Vocabulary/BridgeConversationEntry.h"
#include "Vocabulary/BridgeSurfaceActionOutcome.h"
#include "Vocabulary/BridgeSurfaceEvent.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <algorithm>
#include <optional>
#include <variant>

namespace corvane {

// The transcript's rows and the rules that keep an agent's turn readable: a streaming answer and a status
// line live in temporary rows at the bottom, changed files of the turn sit above them until the turn ends,
// and everything permanent is inserted above the temporary rows.
class ConversationRows {
public:
    // What an agent event does to the rows.
    struct ReplaceTemporary {
        QString key;
    };
    struct AppendPermanent {
        bool clearTemporary = false;
    };
    struct Ignore {};
    using ProviderOutcome = std::variant<ReplaceTemporary, AppendPermanent, Ignore>;

    const QList<BridgeConversationEntry>& entries() const { return m_entries; }
    const QSet<QString>& activeProviderFileChangeKeys() const { return m_activeFileChangeKeys; }
    void setEntries(QList<BridgeConversationEntry> entries) {
        m_entries = std::move(entries);
        m_classifiedKinds.clear();
        m_firstChanged = 0;
    }

    // How many rows at the top are as they were when the changes were last taken: every row after them
    // is new, changed or moved. A change costs what it touches, however many rows came before it.
    qsizetype unchangedRows() const { return std::min(m_firstChanged, m_entries.size()); }
    // `unchangedRows`, counting every row as unchanged from now on.
    qsizetype takeChanges() {
        const qsizetype unchanged = unchangedRows();
        m_firstChanged = m_entries.size();
        return unchanged;
    }
    // Cuts the texts over the row limit in the rows changed since the changes were last taken, keeping
    // each whole text as an attachment.
    void boundChangedTexts();

    // Takes an event that is neither a working control, a usage summary nor a notice. False when no row
    // changed and nothing needs storing.
    bool takeEvent(const BridgeSurfaceEvent& event);

    static bool hasContent(const BridgeSurfaceMessage& message);
    // Only agent events have an outcome.
    static std::optional<ProviderOutcome> providerConversationOutcome(const BridgeSurfaceEvent& event,
                                                                      bool hasContent);
    static bool isFileEditSummaryLine(const QString& text);

    void applyProviderOutcome(const ProviderOutcome& outcome, const BridgeSurfaceEvent& event);
    void removeTemporaryEntries(const QString& key);
    void appendEntries(const QList<BridgeConversationEntry>& made, const std::optional<QString>& anchorKey);
    void replaceTemporaryEntry(const QList<BridgeConversationEntry>& made, const QString& key);
    void appendPermanentEntries(const QList<BridgeConversationEntry>& made);
    bool replaceProgressEntryWithFinal(const QList<BridgeConversationEntry>& made);
    void promoteProviderFileChangeEntries();
    // The agent's rows of the current turn (since the last prompt or command) that `text` repeats whole:
    // its messages, and the notes a classifier made of its words. The errors and limits the agent's stream
    // reported as such stay, unless `text` tells a usage limit: then the limits go, which it covers
    // whatever their words, and the errors it repeats whole.
    void removeAgentOutputRepeatedIn(const QString& text, bool tellsLimit);
    // The app sent a prompt or a command: the unfinished turn's temporary rows go.
    void clearTemporaryEntries();

    // A window action's outcome: a replacement in place of the tapped row (or at the end) and appended
    // messages at the end.
    void applyActionOutcome(const BridgeSurfaceActionOutcome& outcome, const std::optional<QUuid>& entryID);

    void append(const BridgeConversationEntry& entry) {
        touched(m_entries.size());
        m_entries.append(entry);
    }
    // Relabels every row of one trace.
    void setOutputCategory(const QString& traceID, ProviderOutputCategory category);

private:
    void touched(qsizetype index) { m_firstChanged = std::min(m_firstChanged, index); }
    // Removes the rows `matches` picks, noting the first.
    template <typename Matches> void removeRowsIf(Matches matches);
    // Notes which kind the agent's stream gave the rows a classifier relabelled.
    const QList<BridgeConversationEntry>&
    rememberingClassification(const QList<BridgeConversationEntry>& made, const BridgeSurfaceEvent& event);
    BridgeSurfaceEvent::Kind originalKind(const BridgeConversationEntry& entry) const;
    qsizetype firstIndexOfKey(const QString& key) const;
    qsizetype firstTemporaryIndex() const;
    // `made` in place of the row at `index`, keeping that row's id and time.
    BridgeConversationEntry replacing(const BridgeConversationEntry& old, const BridgeConversationEntry& made,
                                      const std::optional<QString>& key) const;

    QList<BridgeConversationEntry> m_entries;
    QSet<QString> m_activeFileChangeKeys;
    // The current turn's relabelled rows, by id: the kind their event had before a classifier's.
    QHash<QUuid, BridgeSurfaceEvent::Kind> m_classifiedKinds;
    qsizetype m_firstChanged = 0;
};

} // namespace corvane
