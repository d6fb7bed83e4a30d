#pragma once

#include "Vocabulary/BridgeConversationEntry.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace corvane {

class SettingsStore;

// The permanent rows of the window's conversation between launches: the last 80, as JSON in the
// application data folder.
namespace ConversationPersistence {

inline constexpr auto fileName = "app.bridgeConversation.json";
inline constexpr qsizetype storedRowLimit = 80;

// Writes the last 80 permanent rows, or removes the file when there is none. Failures are logged under
// "persistence"; the rows in memory stay as they are.
void store(const QList<BridgeConversationEntry>& entries);

// The stored rows without those that would be notices today, after moving an older settings value into
// the file once. Nothing when there is no file or it cannot be read; an undecodable file is logged and
// moved aside, so the next store starts anew without destroying it.
std::optional<QList<BridgeConversationEntry>> restore(SettingsStore& settings);

// The paths (clean, absolute) of the attachments the rows show.
QSet<QString> attachmentPaths(const QList<BridgeConversationEntry>& entries);

// A status line of an older agent front, kept as an assistant message before notices existed.
bool isLegacyProviderStatusEntry(const BridgeConversationEntry& entry);

} // namespace ConversationPersistence

} // namespace corvane
