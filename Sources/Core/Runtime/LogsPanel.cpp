/*
 * Builds the logs panel as one surface message: the tail of the log as text blocks, with the two
 * buttons that refresh or empty it.
 */
#include "Runtime/LogsPanel.h"

#include "Process/TruncatedText.h"
#include "Runtime/BridgeLog.h"

#include <QStringList>

namespace corvane {

namespace {

constexpr qsizetype shownEntries = 40;
constexpr int entryCharacters = 400;

} // namespace

BridgeSurfaceMessage logsPanelMessage(const BridgeLog& log) {
    const auto& entries = log.entries();
    QStringList blocks;
    // The difference is signed, so a short log gives a negative number and starts at 0: 55 entries
    // show indexes 15 to 54, 12 entries show all.
    for (qsizetype index = std::max<qsizetype>(0, entries.size() - shownEntries); index < entries.size();
         ++index) {
        const auto& entry = entries[index];
        blocks << QLatin1Char('[') + entry.date.toLocalTime().toString(QStringLiteral("HH:mm:ss")) +
                      QStringLiteral("] ") + toString(entry.kind).toUpper() + QLatin1Char('\n') +
                      truncatedText(entry.text, entryCharacters);
    }
    BridgeSurfaceMessage message;
    message.text = blocks.isEmpty() ? QStringLiteral("No logs yet.") : blocks.join(QStringLiteral("\n\n"));
    BridgeSurfaceKeyboard keyboard;
    // These action strings must match the ones SurfaceActions::logsPanelAction compares with, or a
    // tap falls through to the ordinary callback decoding.
    keyboard.rows.append({BridgeSurfaceButton{QStringLiteral("Refresh"), QStringLiteral("app:logs:refresh"),
                                              BridgeSurfaceButton::Role::regular, std::nullopt},
                          BridgeSurfaceButton{QStringLiteral("Clear"), QStringLiteral("app:logs:clear"),
                                              BridgeSurfaceButton::Role::destructive, std::nullopt}});
    message.keyboard = keyboard;
    return message;
}

} // namespace corvane
