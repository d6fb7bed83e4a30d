#include "Claude/ClaudeBackgroundWork.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

namespace corvane {

namespace {

QString member(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key)).toString();
}

QJsonObject objectMember(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key)).toObject();
}

} // namespace

void ClaudeBackgroundWork::read(const QJsonObject& event) {
    const QString type = member(event, "type");
    if (type == QLatin1String("system")) {
        const QString subtype = member(event, "subtype");
        if ((subtype == QLatin1String("task_started") &&
             event.value(QLatin1String("is_backgrounded")).toBool()) ||
            (subtype == QLatin1String("background_tasks_changed") &&
             !event.value(QLatin1String("tasks")).toArray().isEmpty()))
            m_started = true;
    } else if (type == QLatin1String("assistant")) {
        for (const QJsonValue& block :
             objectMember(event, "message").value(QLatin1String("content")).toArray())
            if (member(block.toObject(), "type") == QLatin1String("tool_use"))
                m_calls.insert(member(block.toObject(), "id"));
    } else if (type == QLatin1String("stream_event")) {
        const QJsonObject inner = objectMember(event, "event");
        const QJsonObject block = objectMember(inner, "content_block");
        if (member(inner, "type") == QLatin1String("content_block_start") &&
            member(block, "type") == QLatin1String("tool_use"))
            m_calls.insert(member(block, "id"));
    } else {
        return;
    }
    wake();
}

void ClaudeBackgroundWork::end() {
    m_ended = true;
    wake();
}

void ClaudeBackgroundWork::wake() {
    for (const OneShot<bool>& watcher : std::exchange(m_watchers, {}))
        watcher.fulfil(true);
}

QCoro::Task<bool> ClaudeBackgroundWork::holdsCall(std::shared_ptr<ClaudeBackgroundWork> work,
                                                  QString toolUseID, std::chrono::milliseconds bound) {
    if (!work)
        co_return false;
    // A Claude that never prints the call is not waited for long: what is known by then decides.
    const QDeadlineTimer deadline(bound);
    while (!work->m_ended && !deadline.hasExpired() && !toolUseID.isEmpty() &&
           !work->hasAnnounced(toolUseID)) {
        OneShot<bool> changed;
        work->m_watchers.push_back(changed);
        QTimer::singleShot(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()),
            [changed] { changed.fulfil(false); });
        co_await std::move(changed);
    }
    co_return work->m_started;
}

} // namespace corvane
