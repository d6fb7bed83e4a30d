#pragma once

#include <QByteArray>
#include <QString>
#include <expected>

namespace corvane {

// A bash file that project scripts load through BASH_ENV (with CORVANE_BRIDGE=1): it replaces `read`
// so that a `read -p` prompt is asked through the bridge's input protocol and answered from the reply
// line on standard input; every other `read` is the shell's own.
QByteArray shellReadHelperContent();

// Makes sure the helper file holds the current content and returns its path. It lives in the user's
// private temporary folder (mode 0700, owner checked, no links), never at a fixed name in the shared
// /tmp, since every project script sources it. The error is the file system's text.
std::expected<QString, QString> writeShellReadHelper();

} // namespace corvane
