#pragma once

#include "Vocabulary/BridgeConversationEntry.h"

#include <QString>

namespace corvane {

// A row's text is stored, kept in memory and sent to the page at most this long (UTF-16 units); a
// longer text (a pasted log, a runaway answer) would otherwise slow every later start and the page.
namespace ConversationTextLimit {

inline constexpr qsizetype rowTextLimit = 100'000;
// The name the whole text is shown under among the row's attachments.
inline constexpr auto fullTextFileName = "full-message.txt";

// The row as stored and shown: a text over the limit is cut (never inside a surrogate pair) and the
// whole text is written beside the media the rows show, as an attachment of the row, so the user can
// still open it. When the file cannot be written the row keeps its whole text. True when it changed.
bool bound(BridgeConversationEntry& entry);

} // namespace ConversationTextLimit

} // namespace corvane
