#pragma once

#include "Claude/ClaudeHookBridge.h"
#include "Platform/SerialQueue.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <expected>
#include <functional>

class QLocalServer;
class QLocalSocket;

namespace corvane {

// A call a subagent makes, as its hook puts it to the bridge.
struct ClaudeSubagentCall {
    QString sessionID;
    QString toolName;
    QJsonObject input;
};

// Where the hook asks about a subagent's calls. Claude drops a call deferred inside a subagent, so the
// hook holds such a call, sends it over a socket in the bridge's private folder and waits for the
// answer. The asks of a run are decided one at a time, in the order they came, by the run's decider;
// an ask that comes while no run decides, or whose run ended before it was decided, is refused.
// Main thread only.
class ClaudeSubagentAsks : public QObject {
    Q_OBJECT

public:
    using Decider = std::function<QCoro::Task<ClaudeToolDecision>(ClaudeSubagentCall)>;

    explicit ClaudeSubagentAsks(QObject* parent = nullptr);
    ~ClaudeSubagentAsks() override;

    // Listens at `path` (replacing a socket a gone listener left), once; again only for another path.
    std::expected<void, QString> listen(const QString& path);
    // The run's decider; an empty one ends the run's asks: those still waiting are refused.
    void setDecider(Decider decider);

private:
    void take(QLocalSocket* socket);
    // Takes the hook's one line once it is all there.
    void read(QLocalSocket* socket);
    static QCoro::Task<void> answer(QPointer<ClaudeSubagentAsks> self, QPointer<QLocalSocket> socket,
                                    ClaudeSubagentCall call);

    QLocalServer* m_server = nullptr;
    QString m_path;
    // The socket's folder, held while the server listens through it (a path too long for a socket).
    int m_folder = -1;
    Decider m_decider;
    // Counts the runs, so an ask decided after its run ended is told apart.
    quint64 m_run = 0;
    SerialQueue m_turns;
};

} // namespace corvane
