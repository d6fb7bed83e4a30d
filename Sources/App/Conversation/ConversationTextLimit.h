#pragma once

#include "Vocabulary/BridgeConversationEntry.h"

#include <QString>

namespace corvane {

// A row's text is stored, kept in memory and sent to the page at most this long (UTF-16 units); a
// longer text (a pasted log, a runaway answer) would otherwise slow every later start and the page.
namespace ConversationTextLimit {

inline constexpr qsizetype rowTextLimit = 100'000;
// The longest text the composer sends (UTF-16 units). The agents' own programs refuse a prompt of about a
// million characters, and the page's text box takes seconds per megabyte; a longer text is refused with
// the advice to attach it as a file.
inline constexpr qsizetype messageTextLimit = 1'000'000;
// The name the whole text is shown under among the row's attachments.
inline constexpr auto fullTextFileName = "full-message.txt";

// The row as stored and shown: a text over the limit is cut (never inside a surrogate pair), ending in a
// line "…" within the limit, and the whole text is written once beside the media the rows show, as an
// attachment of the row, so the user can still open it. A cut row is within the limit, so later saves
// leave it and its file alone. When the file cannot be written the row keeps its whole text. True when it
// changed.
bool bound(BridgeConversationEntry& entry);

} // namespace ConversationTextLimit

} // namespace corvane
