#pragma once

#include <QString>

namespace corvane {

// `text` with the password of every address in it ("https://user:secret@host" → "https://user:***@host")
// replaced, and the whole user part of a web address without one, which is how tokens are usually put
// there ("https://ghp_…@github.com"). SSH user names (ssh://git@host, git@host:repo) stay.
QString redactRemoteCredentials(const QString& text);

} // namespace corvane
