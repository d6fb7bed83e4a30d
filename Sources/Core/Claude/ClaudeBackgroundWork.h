#pragma once

#include "Platform/OneShot.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <chrono>
#include <memory>
#include <vector>

class QJsonObject;

namespace corvane {

// What one Claude process has said of its background work and of the calls it made, taken as its lines
// arrive, ahead of the reader that the fronts may slow down. Once the process has started background work
// (a subagent, a command), a call of the agent's own that is deferred is lost: Claude waits for the work,
// then answers the call itself with an error. Main thread only.
class ClaudeBackgroundWork {
public:
    // One event of the process's stream.
    void read(const QJsonObject& event);
    // The process ended: nothing more will be said.
    void end();

    bool hasStarted() const { return m_started; }
    bool hasAnnounced(const QString& toolUseID) const { return m_calls.contains(toolUseID); }

    // Whether the agent's call `toolUseID` is to be held in its hook rather than deferred: background work
    // runs, or the message that made the call also launches a subagent, whose start may come only after
    // the call's hook (Claude runs a message's calls side by side, and a call deferred beside a running
    // subagent is lost as well). Claude prints a message before its calls' hooks run, so this waits until
    // the lines that came reach the end of the call's message (or the process ends, or `bound` passes) and
    // answers as of then.
    static QCoro::Task<bool> holdsCall(std::shared_ptr<ClaudeBackgroundWork> work, QString toolUseID,
                                       std::chrono::milliseconds bound);

private:
    void wake();
    void announce(const QJsonObject& block, const QString& message);
    // The call's message has ended: all its calls are known.
    bool messageEnded(const QString& toolUseID) const;

    bool m_started = false;
    bool m_ended = false;
    // The calls the process announced, each with the message that made it, for as long as the process
    // runs; the messages whose end came, and those that launch a subagent.
    QHash<QString, QString> m_calls;
    QString m_message;
    QSet<QString> m_endedMessages;
    QSet<QString> m_launchingMessages;
    std::vector<OneShot<bool>> m_watchers;
};

} // namespace corvane
