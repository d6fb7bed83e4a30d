#pragma once

#include "Platform/OneShot.h"

#include <QCoroTask>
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

    // Whether the agent's call `toolUseID` is to be held in its hook rather than deferred. Claude prints a
    // call before its hook runs, so this waits until the lines that came reach the call (or the process
    // ends, or `bound` passes) and answers as of the call.
    static QCoro::Task<bool> holdsCall(std::shared_ptr<ClaudeBackgroundWork> work, QString toolUseID,
                                       std::chrono::milliseconds bound);

private:
    void wake();

    bool m_started = false;
    bool m_ended = false;
    // The calls the process announced, for as long as the process runs.
    QSet<QString> m_calls;
    std::vector<OneShot<bool>> m_watchers;
};

} // namespace corvane
