/*
 * Keeps at most one notice on display and one being gathered. A text is shown at once when nothing
 * is being gathered and the last display is at least two seconds old; otherwise it joins the
 * pending notice, which the batch timer puts on display. Showing a notice starts a poll that
 * removes it after its lifetime. Both timers are held as handles, so dropping a handle cancels its
 * call.
 */
#include "Conversation/TransientNotifications.h"

#include "Conversation/ConversationEntries.h"

#include <QRegularExpression>

namespace corvane {

namespace {

using Kind = BridgeSurfaceEvent::Kind;

bool isNoticeKind(Kind kind) {
    return kind == Kind::workInfo || kind == Kind::statusUpdate || kind == Kind::error;
}

} // namespace

TransientNotifications::TransientNotifications(NotificationClock& clock, std::function<void()> changed)
    : m_clock(clock), m_changed(std::move(changed)) {}

TransientNotifications::~TransientNotifications() = default;

bool TransientNotifications::isTransientNotificationEvent(const BridgeSurfaceEvent& event) {
    const auto& message = event.message;
    if (message.keyboard || message.fileChange || event.kind == Kind::userActionRequired ||
        tellsRunFailure(event.origin, event.kind, message.agentName))
        return false;
    // An earlier kind counts as much as the present one: an event traced back to a status update
    // is a notice even if its kind is now another.
    if (message.providerTrace)
        if (const auto traced = parseBridgeSurfaceEventKind(message.providerTrace->originalKind))
            if (isNoticeKind(*traced))
                return true;
    if (event.originalKind && isNoticeKind(*event.originalKind))
        return true;
    return isNoticeKind(event.kind);
}

QStringList TransientNotifications::transientNotificationLines(const QString& text) {
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = unified.split(QLatin1Char('\n'));
    // A card shows plain lines: the fences around a tool's output ("```text" ... "```") are markup for
    // the chat, which would stand in the card as stray backticks.
    static const QRegularExpression fence(QStringLiteral("\\A```[^`]*\\z"));
    lines.removeIf([](const QString& line) { return fence.match(line).hasMatch(); });
    if (lines.size() > maximumLines)
        lines = lines.mid(lines.size() - maximumLines);
    return lines;
}

QUuid TransientNotifications::displayedOrNewID() const {
    return m_shown.isEmpty() ? QUuid::createUuid() : m_shown.first().id;
}

bool TransientNotifications::canShowNow() const {
    if (m_pending)
        return false;
    if (!m_lastDisplayedAt)
        return true;
    // If the wall clock is set back the difference is negative, so the text is gathered and shown
    // by the batch timer instead of at once.
    return m_lastDisplayedAt->msecsTo(m_clock.now()) >= minimumSpacing.count();
}

void TransientNotifications::enqueue(const QString& text, Kind kind, bool replace, bool runStatus) {
    const QString trimmed = text.trimmed();
    // An empty status in place of the last says the work it told of is over: what waited to be shown of
    // it would come after the run's answer.
    if (trimmed.isEmpty()) {
        // The batch timer is left running; it does nothing if it finds nothing pending.
        if (replace)
            m_pending.reset();
        return;
    }
    // Returning here also leaves the displayed notice's age as it is, so a repeated status does
    // not prolong it.
    const QStringList lines = transientNotificationLines(trimmed);
    // The notice shown again, with nothing else on its way, tells nothing new.
    if (replace && !m_pending && !m_shown.isEmpty() && m_shown.first().text == lines.join(QLatin1Char('\n')))
        return;
    if (canShowNow()) {
        show(displayedOrNewID(), lines, kind, runStatus);
        return;
    }
    if (!m_pending) {
        m_pending = Pending{displayedOrNewID(), lines, kind, runStatus};
    } else {
        // Gathered with anything else, the notice is more than the run's status.
        m_pending->runStatus = (replace || m_pending->runStatus) && runStatus;
        if (replace)
            m_pending->lines = lines;
        else
            m_pending->lines.append(lines);
        // The oldest lines go first: 10 gathered and 5 new make 15, of which the first 3 are
        // dropped.
        if (m_pending->lines.size() > maximumLines)
            m_pending->lines = m_pending->lines.mid(m_pending->lines.size() - maximumLines);
        m_pending->kind = kind;
    }
    // Later texts do not restart a running timer, so a steady stream of them cannot put off the
    // display.
    if (!m_batch)
        m_batch = m_clock.callAfter(batchDelay, [this] { flushPending(); });
}

void TransientNotifications::show(const QUuid& id, const QStringList& lines, Kind kind, bool runStatus) {
    const QDateTime now = m_clock.now();
    m_shown = {Notification{id, lines.join(QLatin1Char('\n')), kind, now}};
    m_shownIsRunStatus = runStatus;
    m_lastDisplayedAt = now;
    startExpiryIfNeeded();
    if (m_changed)
        m_changed();
}

void TransientNotifications::startExpiryIfNeeded() {
    if (!m_expiry)
        m_expiry = m_clock.callAfter(expiryPollPeriod, [this] {
            // The fired handle must go first, or `startExpiryIfNeeded` would take it for a poll
            // still running and the notice would never expire.
            m_expiry.reset();
            expire();
        });
}

void TransientNotifications::flushPending() {
    m_batch.reset();
    if (!m_pending)
        return;
    // Taken out before it is shown, because `show` calls `m_changed`, which must find nothing
    // gathering any more.
    const Pending gathered = *m_pending;
    m_pending.reset();
    show(gathered.id, gathered.lines, gathered.kind, gathered.runStatus);
}

bool TransientNotifications::endRunStatus() {
    if (m_pending && m_pending->runStatus) {
        m_pending.reset();
        m_batch.reset();
    }
    if (m_shown.isEmpty() || !m_shownIsRunStatus)
        return false;
    // `m_lastDisplayedAt` stays, so the spacing still counts from the notice removed here.
    // `m_changed` is not called; the caller learns of the change from the result.
    m_shown.clear();
    m_expiry.reset();
    return true;
}

void TransientNotifications::expire() {
    if (m_shown.isEmpty()) {
        m_expiry.reset();
        return;
    }
    // The age must exceed 5000 ms: a poll at exactly 5000 keeps the notice, and the next one,
    // about 500 ms later, removes it.
    if (m_shown.first().createdAt.msecsTo(m_clock.now()) > lifetime.count()) {
        m_shown.clear();
        m_expiry.reset();
        if (m_changed)
            m_changed();
        return;
    }
    // Still young: look again at the next poll.
    startExpiryIfNeeded();
}

} // namespace corvane
