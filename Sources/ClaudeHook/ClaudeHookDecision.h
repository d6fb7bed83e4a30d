#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {

// The whole behaviour of the hook for one tool call: what Claude Code wrote to standard input and the
// state folder given on the command line in, the JSON answer out. A decision stored for the session
// (or, failing that, the only one stored at all) answers the call once and is deleted; anything
// unexpected defers the call to the bridge.
QByteArray answerPreToolHook(const QString& stateRoot, const QByteArray& input);

} // namespace corvane
