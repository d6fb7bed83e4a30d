#include "Runtime/TelegramFront/TelegramPoller.h"

#include "Platform/OwnedSleep.h"
#include "Platform/SettingsStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/TelegramFront/UnfinishedRequests.h"
#include "Telegram/TelegramBotAPI.h"
#include "Vocabulary/VocabularySettings.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

QByteArray tokenHash(const QString& token) {
    return QCryptographicHash::hash(token.trimmed().toUtf8(), QCryptographicHash::Sha256);
}

// The chat an update came from: its message's, or that of the message a tap was on.
std::optional<qint64> updateChatID(const TelegramUpdate& update) {
    for (const auto* message :
         {&update.message, &update.editedMessage, &update.channelPost, &update.editedChannelPost})
        if (*message)
            return (*message)->chat.id;
    if (update.callbackQuery && update.callbackQuery->message)
        return update.callbackQuery->message->chat.id;
    return std::nullopt;
}

} // namespace

TelegramPoller::TelegramPoller(TelegramBotAPI& api, ChatOutbox& outbox, SettingsStore& defaults,
                               BridgeLog& log, Hooks hooks, QObject* parent)
    : QObject(parent), m_api(api), m_outbox(outbox), m_defaults(defaults), m_log(log),
      m_hooks(std::move(hooks)),
      m_cursor(TelegramUpdateCursor::restored(VocabularySettings::telegramLastUpdateID.stored(m_defaults))),
      m_startedAtSeconds(QDateTime::currentSecsSinceEpoch()) {}

TelegramPoller::~TelegramPoller() {
    if (m_cancel)
        m_cancel->cancel();
    keepPositionInSettings();
}

qint64 TelegramPoller::pollTimeoutSeconds(double interval) {
    if (!std::isfinite(interval) || interval > maxPollingIntervalSeconds)
        interval = defaultPollingIntervalSeconds;
    return std::max<qint64>(1, std::llround(interval));
}

std::chrono::milliseconds TelegramPoller::failedStartPause(int failures, const Pauses& pauses) {
    std::chrono::milliseconds pause = pauses.failedStartFirst;
    for (int i = 1; i < failures && pause < pauses.failedStartLongest; ++i)
        pause *= 2;
    return std::min(pause, pauses.failedStartLongest);
}

void TelegramPoller::start() {
    if (m_running)
        return;
    const BridgeConfig config = m_hooks.loadConfig();
    if (config.botToken.trimmed().isEmpty()) {
        const QString text = QStringLiteral("Telegram 설정이 필요합니다.");
        setLastErrorMessage(text);
        m_log.append(BridgeLogEntry::Kind::error, text);
        return;
    }
    m_running = true;
    emit runningChanged(true);
    setLastErrorMessage(std::nullopt);
    m_log.append(BridgeLogEntry::Kind::system, QStringLiteral("Bridge started"));
    if (m_hooks.started)
        m_hooks.started(config);
    m_cancel = CancellationFlag();
    runPollingLoop(*m_cancel); // runs on by itself; it ends when the flag is raised
}

void TelegramPoller::stop() {
    if (!m_running)
        return;
    if (m_cancel)
        m_cancel->cancel();
    m_cancel.reset();
    finish();
    keepPositionInSettings();
}

void TelegramPoller::finish() {
    m_lock.release();
    m_lockedTokenHash.clear();
    m_pollingWithoutLock = false;
    if (!m_running)
        return;
    m_running = false;
    emit runningChanged(false);
}

void TelegramPoller::forgetPosition() {
    m_cursor.forget();
    m_cursorFile.forget();
    m_settingsBehind = false;
    emit lastHandledUpdateIDChanged();
}

void TelegramPoller::stopFor(const TelegramBotAPIError& failure, const QString& token) {
    reportError(failure, false, QStringLiteral("Bridge failed: "));
    // Told here: what would go to the chat with the token does not go, and is not told again.
    if (failure.isTokenRefused())
        m_outbox.refuseToken(token, failure);
    m_cancel.reset();
    finish();
}

void TelegramPoller::setLastErrorMessage(std::optional<QString> text) {
    if (text)
        text = m_log.redacted(*text);
    if (m_lastErrorMessage == text)
        return;
    m_lastErrorMessage = std::move(text);
    emit lastErrorMessageChanged();
}

QString TelegramPoller::failureText(const TelegramBotAPIError& failure, bool triesAgain) {
    QString what =
        failure.isTokenRefused()
            ? QStringLiteral("Telegram refused the bot token (HTTP %1): set the token BotFather gave you in "
                             "the Telegram settings.")
                  .arg(failure.statusCode())
            : failure.description();
    // The network layer's own texts end without a full stop; the next sentence needs one.
    if (!what.endsWith(u'.'))
        what += u'.';
    if (triesAgain)
        return what + QStringLiteral(" Corvane tries again by itself.");
    return what + (failure.isTokenRefused()
                       ? QStringLiteral(" The bridge stopped; start Corvane again once the token is right.")
                       : QStringLiteral(" The bridge stopped."));
}

void TelegramPoller::reportError(const TelegramBotAPIError& failure, bool triesAgain, const QString& prefix) {
    setLastErrorMessage(failureText(failure, triesAgain));
    m_log.append(BridgeLogEntry::Kind::error, prefix + failure.description());
}

bool TelegramPoller::takeUpdate(qint64 updateID, const QString& token) {
    const auto verdict = m_cursor.take(updateID);
    if (verdict != TelegramUpdateCursor::Verdict::taken) {
        m_log.append(BridgeLogEntry::Kind::system, m_cursor.skipText(updateID, verdict));
        return false;
    }
    // Kept before the update is handed on. Where the small file cannot be written, the settings file is.
    if (m_cursorFile.write(token, updateID)) {
        m_settingsBehind = true;
    } else {
        VocabularySettings::telegramLastUpdateID.write(m_defaults,
                                                       TelegramUpdateCursor::storedValue(updateID));
        m_settingsBehind = false;
    }
    emit lastHandledUpdateIDChanged();
    return true;
}

void TelegramPoller::takeUpStoredPosition(const QString& token) {
    const auto newest = [](std::optional<qint64> a, std::optional<qint64> b) -> std::optional<qint64> {
        if (!a || (b && *b > *a))
            return b;
        return a;
    };
    // What another program of the bot took since this poller was made counts too.
    const std::optional<qint64> stored =
        newest(UpdateCursorFile::read(token),
               TelegramUpdateCursor::restored(VocabularySettings::telegramLastUpdateID.stored(m_defaults))
                   .lastTaken());
    if (!stored || (m_cursor.lastTaken() && *stored <= *m_cursor.lastTaken()))
        return;
    m_cursor = TelegramUpdateCursor::restored(TelegramUpdateCursor::storedValue(*stored));
    m_settingsBehind = true;
    emit lastHandledUpdateIDChanged();
}

void TelegramPoller::keepPositionInSettings() {
    const auto taken = m_cursor.lastTaken();
    if (!std::exchange(m_settingsBehind, false) || !taken)
        return;
    VocabularySettings::telegramLastUpdateID.write(m_defaults, TelegramUpdateCursor::storedValue(*taken));
}

QCoro::Task<bool> TelegramPoller::waitForPollingLock(CancellationFlag cancelled, QString token) {
    QPointer<TelegramPoller> self(this);
    QByteArray hash = tokenHash(token);
    if (m_lockedTokenHash == hash && (m_lock.isHeld() || m_pollingWithoutLock))
        co_return true;
    m_lock.release();
    m_pollingWithoutLock = false;
    bool waited = false;
    while (!cancelled.isCancelled()) {
        auto lock = PollingLock::tryAcquire(token);
        if (lock) {
            m_lock = std::move(*lock);
            m_lockedTokenHash = hash;
            takeUpStoredPosition(token);
            if (waited) {
                setLastErrorMessage(std::nullopt);
                m_log.append(
                    BridgeLogEntry::Kind::system,
                    QStringLiteral("The other process stopped polling this bot; this one polls now."));
            }
            co_return true;
        }
        if (lock.error().failure == PollingLock::Failure::unavailable) {
            // Better two pollers than none: without a usable lock file this one polls anyway.
            m_log.append(BridgeLogEntry::Kind::error, lock.error().description());
            m_lockedTokenHash = hash;
            m_pollingWithoutLock = true;
            takeUpStoredPosition(token);
            co_return true;
        }
        if (!waited) {
            const QString text = QStringLiteral("Another Corvane process is polling this bot. This one does "
                                                "not poll and takes over when the other stops.");
            // Shown where the user looks: a second program would otherwise sit there as if it ran.
            setLastErrorMessage(text);
            m_log.append(BridgeLogEntry::Kind::system, text);
            waited = true;
        }
        co_await sleepUnlessGone(*this, m_pauses.lockRetry);
        if (!self || cancelled.isCancelled())
            co_return false;
        // The token may have changed meanwhile; the lock follows it.
        token = m_hooks.loadConfig().botToken;
        if (token.trimmed().isEmpty())
            co_return true; // the loop reports the missing token
        hash = tokenHash(token);
    }
    co_return false;
}

bool TelegramPoller::sentBeforeStart(const TelegramUpdate& update) const {
    const TelegramMessage* message = nullptr;
    for (const auto* candidate :
         {&update.message, &update.editedMessage, &update.channelPost, &update.editedChannelPost})
        if (!message && *candidate)
            message = &**candidate;
    if (!message && update.callbackQuery && update.callbackQuery->message)
        message = &*update.callbackQuery->message;
    return !message || !message->date || *message->date < m_startedAtSeconds;
}

QCoro::Task<std::expected<QList<TelegramUpdate>, TelegramBotAPIError>>
TelegramPoller::fetchBacklog(QString token) {
    if (token.trimmed().isEmpty())
        co_return QList<TelegramUpdate>();
    // With a position kept the start still asks Telegram, at once: a token it refuses stops the bridge
    // here as in a fresh home, and nothing is sent with the token before Telegram has taken it.
    auto updates = co_await m_api.getUpdates(token, m_cursor.offset(), m_cursor.offset() ? 0 : 1);
    if (!updates)
        co_return std::unexpected(updates.error());
    co_return std::move(*updates);
}

bool TelegramPoller::takeUpdates(QList<TelegramUpdate> updates, const BridgeConfig& config,
                                 const CancellationFlag& cancelled,
                                 const std::function<bool(const TelegramUpdate&)>& isStale) {
    QPointer<TelegramPoller> self(this);
    std::stable_sort(updates.begin(), updates.end(), [](const TelegramUpdate& a, const TelegramUpdate& b) {
        return a.updateID < b.updateID;
    });
    bool tookAny = false;
    std::optional<qint64> newestStale;
    for (const TelegramUpdate& update : updates) {
        if (cancelled.isCancelled())
            break;
        if (const auto verdict = m_cursor.judge(update.updateID);
            verdict != TelegramUpdateCursor::Verdict::taken) {
            m_log.append(BridgeLogEntry::Kind::system, m_cursor.skipText(update.updateID, verdict));
            continue;
        }
        const bool stale = isStale && isStale(update);
        // Its request is on disk before the position moves past it: a kill before the position moves
        // leaves the update to come again, one after leaves the request to be told at the next start.
        if (!stale && m_hooks.recordUpdate)
            m_hooks.recordUpdate(update, config);
        if (!takeUpdate(update.updateID, config.botToken))
            continue;
        tookAny = true;
        if (stale) {
            newestStale = update.updateID;
            continue;
        }
        m_hooks.handleUpdate(update, config);
        if (!self)
            return tookAny;
    }
    if (newestStale)
        m_log.append(BridgeLogEntry::Kind::system,
                     QStringLiteral("Skipped old Telegram updates up to %1").arg(*newestStale));
    return tookAny;
}

QString TelegramPoller::skippedBacklogText(const SkippedBacklog& skipped) {
    QStringList parts;
    if (skipped.messages > 0)
        parts << (skipped.messages == 1 ? QStringLiteral("1 message")
                                        : QStringLiteral("%1 messages").arg(skipped.messages));
    if (skipped.taps > 0)
        parts << (skipped.taps == 1 ? QStringLiteral("1 button tap")
                                    : QStringLiteral("%1 button taps").arg(skipped.taps));
    const bool one = skipped.messages + skipped.taps == 1;
    return parts.join(QStringLiteral(" and ")) +
           QStringLiteral(" sent to the bot before this bridge started ") +
           (one ? QStringLiteral("was") : QStringLiteral("were")) +
           QStringLiteral(" not run. Send again what you still need.");
}

QCoro::Task<void> TelegramPoller::reportSkippedBacklog(QString token, QString chatID,
                                                       SkippedBacklog skipped) {
    QPointer<TelegramPoller> self(this);
    const QString text = skippedBacklogText(skipped);
    m_log.append(BridgeLogEntry::Kind::system, text);
    // Through the chat's outbox, like every answer: a 429 or a dropped connection only delays it.
    const auto sent = co_await m_outbox.sendMessage(token, chatID, text);
    if (!self)
        co_return;
    if (sent)
        m_log.appendChatMessage(BridgeLogEntry::Kind::outbound, chatID, text);
    else
        m_log.append(BridgeLogEntry::Kind::error,
                     QStringLiteral("Failed to report skipped messages: ") + sent.error().description());
}

QCoro::Task<void> TelegramPoller::reportUnfinishedRequests(QString token, QString chatID) {
    QPointer<TelegramPoller> self(this);
    UnfinishedRequests::Abandoned abandoned = UnfinishedRequests::collectAbandoned(token);
    if (abandoned.isEmpty())
        co_return;
    // Only the chat the bridge serves hears about them; requests from a chat it no longer serves stay
    // unmentioned, as that chat's messages would be now.
    QMap<QString, QList<UnfinishedRequests::Request>> byChat;
    const std::optional<qint64> taken = m_cursor.lastTaken();
    for (const auto& request : abandoned.requests()) {
        // Recorded, and the program ended before the position moved past it: Telegram gives the update
        // again, and it runs now.
        if (taken && request.updateID > *taken)
            m_log.append(BridgeLogEntry::Kind::system,
                         QStringLiteral("Update %1 was not taken before the bridge stopped: it runs now.")
                             .arg(request.updateID));
        else if (request.chatID == chatID)
            byChat[request.chatID].append(request);
        else
            m_log.append(BridgeLogEntry::Kind::system,
                         QStringLiteral("Not reporting an unfinished request of chat %1, which the bridge no "
                                        "longer serves.")
                             .arg(request.chatID));
    }
    bool told = true;
    for (auto chat = byChat.cbegin(); chat != byChat.cend(); ++chat) {
        const QString text = UnfinishedRequests::noticeText(*chat);
        // This program's own notice: one that has not gone when it ends is made again by the next.
        auto sending = m_outbox.sendMessage(token, chat.key(), text, std::nullopt, std::nullopt, true);
        const auto sent = co_await std::move(sending);
        if (!self)
            co_return;
        if (sent) {
            m_log.appendChatMessage(BridgeLogEntry::Kind::outbound, chat.key(), text);
        } else {
            told = false;
            m_log.append(BridgeLogEntry::Kind::error,
                         QStringLiteral("Failed to report unfinished requests: ") +
                             sent.error().description());
        }
    }
    // A notice that did not go out is tried again at the next start.
    if (told)
        abandoned.discard();
}

namespace {

// Until the replies that handling the updates sent have left, or `longest` has passed: true, or false once
// the owner has gone. Qt starts a request and then reads its body on this thread, each in a later turn
// of the event loop, so a poll built meanwhile would hold the reply back by as long as building it takes.
// Bounded, for a body that cannot leave at once (a large upload, every connection busy).
QCoro::Task<bool> repliesLeftUnlessGone(QObject& owner, TelegramBotAPI& api,
                                        std::chrono::milliseconds longest) {
    if (!api.holdsUnreadBodies())
        co_return true;
    OneShot<bool> left;
    api.whenBodiesRead([left] { left.fulfil(true); });
    QTimer::singleShot(longest, &owner, [left] { left.fulfil(true); });
    const std::optional<bool> came = co_await std::move(left);
    co_return came.value_or(false);
}

} // namespace

QCoro::Task<void> TelegramPoller::runPollingLoop(CancellationFlag cancelled) {
    // Every await may outlive this object or end with the loop stopped: both are checked right after it,
    // and a stopped loop touches nothing (stop() has already settled the state).
    QPointer<TelegramPoller> self(this);
    auto starting = fetchBacklogAtStart(cancelled);
    std::optional<QList<TelegramUpdate>> backlog = co_await std::move(starting);
    if (!self || cancelled.isCancelled() || !backlog)
        co_return;
    takeBacklog(std::move(*backlog), cancelled);
    if (!self || cancelled.isCancelled())
        co_return;

    for (bool pollsFailed = false;;) {
        const BridgeConfig config = m_hooks.loadConfig();
        if (config.botToken.trimmed().isEmpty()) {
            setLastErrorMessage(QStringLiteral("Telegram bot token 설정이 필요합니다."));
            co_await sleepUnlessGone(*this, m_pauses.missingToken);
            if (!self || cancelled.isCancelled())
                co_return;
            continue;
        }
        if (!co_await waitForPollingLock(cancelled, config.botToken) || !self || cancelled.isCancelled())
            co_return;

        auto answer = co_await m_api.getUpdates(config.botToken, m_cursor.offset(),
                                                pollTimeoutSeconds(config.pollingInterval));
        if (!self || cancelled.isCancelled())
            co_return;
        if (!answer) {
            // A token Telegram does not know stops the bridge as at a start, whether or not that start
            // had a position to begin from: trying it again changes nothing.
            if (answer.error().isTokenRefused()) {
                stopFor(answer.error(), config.botToken);
                co_return;
            }
            // Telegram ended this poll for another program's: that program makes messages in the chats
            // that this one cannot know of.
            if (answer.error().statusCode() == 409)
                m_outbox.noteAnotherPoller(config.botToken);
            pollsFailed = true;
            reportError(answer.error(), true, QStringLiteral("Polling error: "));
            co_await sleepUnlessGone(*this, m_pauses.pollingError);
            if (!self || cancelled.isCancelled())
                co_return;
            continue;
        }
        // Telegram answers: what was wrong is over.
        setLastErrorMessage(std::nullopt);
        if (std::exchange(pollsFailed, false) && m_hooks.reachedAgain)
            m_hooks.reachedAgain(config);
        const bool tookAny = takeUpdates(std::move(*answer), config, cancelled);
        if (!self || cancelled.isCancelled())
            co_return;
        // Their positions are on disk already; the next poll can wait for their replies to leave.
        if (tookAny && (!co_await repliesLeftUnlessGone(*this, m_api, m_pauses.repliesLeaving) || !self ||
                        cancelled.isCancelled()))
            co_return;
        if (!answer->isEmpty() && !tookAny) {
            // The same refused updates come back at once while the offset stands; do not spin on them.
            co_await sleepUnlessGone(*this, m_pauses.pollingError);
            if (!self || cancelled.isCancelled())
                co_return;
        }
    }
}

QCoro::Task<std::optional<QList<TelegramUpdate>>>
TelegramPoller::fetchBacklogAtStart(CancellationFlag cancelled) {
    QPointer<TelegramPoller> self(this);
    if (!co_await waitForPollingLock(cancelled, m_hooks.loadConfig().botToken) || !self ||
        cancelled.isCancelled())
        co_return std::nullopt;
    m_startedFromPosition = m_cursor.offset().has_value();
    for (int failures = 0;;) {
        auto fetched = co_await fetchBacklog(m_hooks.loadConfig().botToken);
        if (!self || cancelled.isCancelled())
            co_return std::nullopt;
        if (fetched) {
            setLastErrorMessage(std::nullopt);
            co_return std::move(*fetched);
        }
        const TelegramBotAPIError failure = fetched.error();
        if (!m_retriesFailedStart || failure.isPermanent()) {
            stopFor(failure, m_hooks.loadConfig().botToken);
            co_return std::nullopt;
        }
        const auto pause = failedStartPause(++failures, m_pauses);
        setLastErrorMessage(failureText(failure, true));
        m_log.append(BridgeLogEntry::Kind::error,
                     QStringLiteral("Bridge start failed (attempt %1): %2 Trying again in %3 s.")
                         .arg(failures)
                         .arg(failure.description())
                         .arg(QString::number(double(pause.count()) / 1000.0)));
        co_await sleepUnlessGone(*this, pause);
        if (!self || cancelled.isCancelled())
            co_return std::nullopt;
    }
}

void TelegramPoller::takeBacklog(QList<TelegramUpdate> backlog, const CancellationFlag& cancelled) {
    QPointer<TelegramPoller> self(this);
    const BridgeConfig config = m_hooks.loadConfig();
    reportUnfinishedRequests(config.botToken, config.chatID.trimmed()); // runs on by itself
    if (m_hooks.reachable)
        m_hooks.reachable(config);
    // What the served chat sent before the start is not run, and the chat hears so; other chats'
    // updates would not have been answered anyway.
    const QString chatID = config.chatID.trimmed();
    SkippedBacklog skipped;
    takeUpdates(std::move(backlog), config, cancelled, [&](const TelegramUpdate& update) {
        // Past a kept position nothing is backlog: it came after the last program of the bot took its last.
        if (m_startedFromPosition || !sentBeforeStart(update))
            return false;
        if (const auto from = updateChatID(update);
            from && !chatID.isEmpty() && QString::number(*from) == chatID)
            ++(update.callbackQuery ? skipped.taps : skipped.messages);
        return true;
    });
    if (!self || cancelled.isCancelled())
        return;
    // The position the start begins from is the settings' too.
    keepPositionInSettings();
    if (skipped.messages + skipped.taps > 0)
        reportSkippedBacklog(config.botToken, chatID, skipped); // runs on by itself
}

} // namespace corvane
