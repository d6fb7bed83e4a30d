#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {

// The whole behaviour of the hook for one tool call: what Claude Code wrote to standard input, the state
// folder and the bridge's ask socket given on the command line in, the JSON answer out. An agent's own
// call is answered by the decision stored for exactly that call (its session and its tool-use id), once;
// without one it is put to the bridge over the socket, which either holds it for the user's answer or says
// to defer it, so the user is asked after Claude stops. A subagent's call is always put to the bridge and
// waits for the user's answer. Anything unexpected defers or refuses the call.
QByteArray answerPreToolHook(const QString& stateRoot, const QString& askSocket, const QByteArray& input);

} // namespace corvane
