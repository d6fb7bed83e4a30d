#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {

// The whole behaviour of the hook for one tool call: what Claude Code wrote to standard input, the state
// folder and the bridge's ask socket given on the command line in, the JSON answer out. An agent's own
// call is answered by the decision stored for exactly that call (its session and its tool-use id), once,
// and deferred, so the user is asked, when there is none; a subagent's call is put to the bridge over
// the socket and waits for the user's answer. Anything unexpected defers or refuses the call.
QByteArray answerPreToolHook(const QString& stateRoot, const QString& askSocket, const QByteArray& input);

} // namespace corvane
