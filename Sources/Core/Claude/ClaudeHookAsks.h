#pragma once

#include "Claude/ClaudeHookBridge.h"
#include "Platform/OneShot.h"
#include "Platform/SerialQueue.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <expected>
#include <functional>
#include <optional>
#include <sys/types.h>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace corvane {

// A call a hook puts to the bridge: a subagent's, or the agent's own when it has no stored decision.
struct ClaudeHookCall {
    QString sessionID;
    QString toolName;
    QString toolUseID;
    QJsonObject input;
    bool madeBySubagent = false;
};

// Where the hooks of a run ask about calls that cannot wait for a deferral. Claude drops a call deferred
// inside a subagent, and answers the agent's own deferred call itself with an error while background work
// goes on; the hook holds such a call, sends it over a socket in the bridge's private folder and waits for
// the answer. The agent's own call is held only where the run says so; otherwise the hook is told to
// defer, and the user is asked after the process stops. The held calls of a run are decided one at a
// time, in the order they came, by the run's decider; a call that comes while no run decides, or whose run
// ends before it is decided, is refused, and the run's end frees the next run's calls at once. Main thread
// only.
class ClaudeHookAsks : public QObject {
    Q_OBJECT

public:
    using Decider = std::function<QCoro::Task<ClaudeToolDecision>(ClaudeHookCall)>;
    // Whether the agent's own call is held in its hook and asked about now.
    using HoldPolicy = std::function<QCoro::Task<bool>(ClaudeHookCall)>;

    explicit ClaudeHookAsks(QObject* parent = nullptr);
    ~ClaudeHookAsks() override;

    // Listens at `path`; again when what listens there is gone (a socket removed, anything else put in
    // its place) or for another path.
    std::expected<void, QString> listen(const QString& path);
    // The run's decider and hold policy; an empty decider ends the run's calls: those still waiting are
    // refused.
    void setDecider(Decider decider, HoldPolicy holds = {});

    // Whether a socket at `path` is bound by its own name; a longer path is bound through a handle on its
    // folder.
    static bool bindsByName(const QString& path);

private:
    void take(QLocalSocket* socket);
    // Takes the hook's one line once it is all there.
    void read(QLocalSocket* socket);
    std::expected<void, QString> listenAt(const QString& path, bool throughFolder);
    bool stillListens(const QString& path) const;
    static QCoro::Task<void> answer(QPointer<ClaudeHookAsks> self, QPointer<QLocalSocket> socket,
                                    ClaudeHookCall call);
    static QCoro::Task<void> decide(Decider decider, ClaudeHookCall call,
                                    OneShot<std::optional<ClaudeToolDecision>> verdict);

    QLocalServer* m_server = nullptr;
    QString m_path;
    // What listens at the path: the socket file the server made.
    dev_t m_device = 0;
    ino_t m_inode = 0;
    // The socket's folder, held while the server listens through it (a path too long for a socket).
    int m_folder = -1;
    Decider m_decider;
    HoldPolicy m_holds;
    // Counts the runs, so a call decided after its run ended is told apart.
    quint64 m_run = 0;
    // The run's calls being decided, answered with nothing when the run ends.
    std::vector<OneShot<std::optional<ClaudeToolDecision>>> m_deciding;
    SerialQueue m_turns;
};

} // namespace corvane
