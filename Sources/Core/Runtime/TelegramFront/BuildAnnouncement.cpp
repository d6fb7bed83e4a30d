/*
 * Lets a freshly built program say once in the configured chat that it is online. The build's
 * timestamp text is parsed into UTC, its age is compared with a five-minute limit, and a young
 * enough build yields the line to send. The sending runs as a coroutine nobody waits for, so its
 * outcome shows up only in the log.
 */
#include "Runtime/TelegramFront/BuildAnnouncement.h"

#include "Commands/BuildStamp.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Telegram/TelegramBotAPI.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimeZone>

namespace corvane {

std::optional<QDateTime> parseBuildTimestamp(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}) ([+-])(\\d{2})(\\d{2})$"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern checks digits, not the calendar: "2026-02-30 10:00:00 +0000" matches it, and the
    // validity check below turns it away.
    QDateTime local = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!local.isValid())
        return std::nullopt;
    const int sign = match.captured(2) == QLatin1String("-") ? -1 : 1;
    // "-0530" gives -(5 * 3600 + 30 * 60) = -19800 seconds, so "2026-01-31 23:59:59 -0530" comes
    // back as 2026-02-01 05:29:59 UTC.
    const int offset = sign * (match.captured(3).toInt() * 3600 + match.captured(4).toInt() * 60);
    // Keeps the clock figures and changes only the zone they are read in; converting to the zone
    // instead would shift the time. An offset that QTimeZone does not support makes the value
    // invalid, hence the second check.
    local.setTimeZone(QTimeZone(offset));
    if (!local.isValid())
        return std::nullopt;
    return local.toUTC();
}

std::optional<QString> freshBuildAnnouncement(const QDateTime& now) {
    const auto built = parseBuildTimestamp(buildTimestamp());
    if (!built)
        return std::nullopt;
    const qint64 age = built->secsTo(now);
    // An age of 299 seconds still announces, 300 does not. A build time ahead of this machine's
    // clock gives a negative age and counts as fresh.
    if (age >= 300)
        return std::nullopt;
    return QStringLiteral("Corvane build ") + buildLabel() + QStringLiteral(" is now online.");
}

FreshBuildAnnouncer::FreshBuildAnnouncer(ChatOutbox& outbox, BridgeLog& log, QObject* parent)
    : QObject(parent), m_outbox(outbox), m_log(log) {}

void FreshBuildAnnouncer::announce(const BridgeConfig& config) {
    // Neither this return nor the one for an old build sets the flag, so a call made before a chat
    // is configured leaves a later one free to announce.
    if (m_didAnnounce || config.chatID.trimmed().isEmpty())
        return;
    const auto text = freshBuildAnnouncement(QDateTime::currentDateTimeUtc());
    if (!text)
        return;
    // Set before sending: a failed announcement is not repeated.
    m_didAnnounce = true;
    // The lambda captures nothing on purpose of lifetime: captures would die with the lambda
    // object at the end of this statement, while parameters are kept in the coroutine's frame
    // across the wait.
    [](QPointer<FreshBuildAnnouncer> self, QString token, QString chatID, QString text) -> QCoro::Task<void> {
        // This program's own notice: a later one does not send it for it.
        auto sending = self->m_outbox.sendMessage(token, chatID, text, std::nullopt, std::nullopt, true);
        auto sent = co_await std::move(sending);
        if (!self)
            co_return;
        if (sent)
            self->m_log.append(BridgeLogEntry::Kind::outbound, text);
        else
            self->m_log.append(BridgeLogEntry::Kind::error,
                               QStringLiteral("Failed to announce fresh build: ") +
                                   sent.error().description());
    }(this, config.botToken.trimmed(), config.chatID.trimmed(), *text);
}

} // namespace corvane
