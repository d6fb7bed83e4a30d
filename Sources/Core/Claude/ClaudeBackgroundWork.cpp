/*
 * Follows the events of one Claude process to decide whether a tool call must be held in its hook.
 * Each relevant event updates the shared record of started work, announced calls and ended
 * messages, then wakes the waiting coroutines. A waiter tests that record again after each wake,
 * until it can answer, the process ends or its time runs out.
 */
#include "Claude/ClaudeBackgroundWork.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

namespace corvane {

namespace {

// A missing key or a value of another type gives an empty string, so an event of unexpected shape
// matches no comparison.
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
        // The flag is not cleared again: a later event with an empty task list leaves it set.
        const QString subtype = member(event, "subtype");
        if ((subtype == QLatin1String("task_started") &&
             event.value(QLatin1String("is_backgrounded")).toBool()) ||
            (subtype == QLatin1String("background_tasks_changed") &&
             !event.value(QLatin1String("tasks")).toArray().isEmpty()))
            m_started = true;
    } else if (type == QLatin1String("assistant")) {
        // Announces the calls without marking the message as ended; message_stop alone does that.
        const QJsonObject message = objectMember(event, "message");
        for (const QJsonValue& block : message.value(QLatin1String("content")).toArray())
            announce(block.toObject(), member(message, "id"));
    } else if (type == QLatin1String("stream_event")) {
        // The later events of a streamed message are read without an ID of their own, so the one
        // from message_start is remembered for them.
        const QJsonObject inner = objectMember(event, "event");
        const QString kind = member(inner, "type");
        if (kind == QLatin1String("message_start"))
            m_message = member(objectMember(inner, "message"), "id");
        else if (kind == QLatin1String("content_block_start"))
            announce(objectMember(inner, "content_block"), m_message);
        else if (kind == QLatin1String("message_stop"))
            m_endedMessages.insert(m_message);
    } else {
        return;
    }
    wake();
}

void ClaudeBackgroundWork::announce(const QJsonObject& block, const QString& message) {
    if (member(block, "type") != QLatin1String("tool_use"))
        return;
    // A call seen both in the stream and in the whole message stays one entry, keyed by its ID.
    m_calls.insert(member(block, "id"), message);
    const QString name = member(block, "name");
    if (name == QLatin1String("Agent") || name == QLatin1String("Task"))
        m_launchingMessages.insert(message);
}

bool ClaudeBackgroundWork::messageEnded(const QString& toolUseID) const {
    const auto call = m_calls.constFind(toolUseID);
    return call != m_calls.cend() && m_endedMessages.contains(*call);
}

void ClaudeBackgroundWork::end() {
    m_ended = true;
    wake();
}

void ClaudeBackgroundWork::wake() {
    // The list is emptied before the loop, so a coroutine that resumes and registers a new watcher
    // does not change the vector being walked.
    for (const OneShot<bool>& watcher : std::exchange(m_watchers, {}))
        watcher.fulfil(true);
}

// Taking the shared pointer by value keeps the record alive while the coroutine is suspended.
QCoro::Task<bool> ClaudeBackgroundWork::holdsCall(std::shared_ptr<ClaudeBackgroundWork> work,
                                                  QString toolUseID, std::chrono::milliseconds bound) {
    if (!work)
        co_return false;
    // A Claude that never prints the call is not waited for long: what is known by then decides.
    const QDeadlineTimer deadline(bound);
    // Held as soon as either is known; deferred only once the whole message is.
    const auto launchesBeside = [&] {
        const auto call = work->m_calls.constFind(toolUseID);
        return call != work->m_calls.cend() && work->m_launchingMessages.contains(*call);
    };
    while (!work->m_ended && !deadline.hasExpired() && !toolUseID.isEmpty() && !work->m_started &&
           !launchesBeside() && !work->messageEnded(toolUseID)) {
        // Each round needs a new one-shot, since waking drops the registered ones. The timer's
        // false is not looked at: the loop condition tests the deadline itself.
        OneShot<bool> changed;
        work->m_watchers.push_back(changed);
        QTimer::singleShot(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()),
            [changed] { changed.fulfil(false); });
        co_await std::move(changed);
    }
    co_return work->m_started || launchesBeside();
}

} // namespace corvane
