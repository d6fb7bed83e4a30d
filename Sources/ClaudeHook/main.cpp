#include "ClaudeHookDecision.h"

#include <QFile>
#include <QString>

// Claude Code runs this before a matching tool call: the state folder is the first argument and the
// bridge's ask socket the second, the call comes as JSON on standard input, and the answer goes to
// standard output. It always exits with 0 and
// says nothing on standard error, so a fault defers the call rather than breaking Claude's turn.
int main(int argc, char** argv) {
    const QString stateRoot = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString askSocket = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QFile input;
    QByteArray request;
    if (input.open(stdin, QIODevice::ReadOnly))
        request = input.readAll();
    const QByteArray reply = corvane::answerPreToolHook(stateRoot, askSocket, request);
    QFile output;
    if (output.open(stdout, QIODevice::WriteOnly)) {
        output.write(reply);
        output.flush();
    }
    return 0;
}
