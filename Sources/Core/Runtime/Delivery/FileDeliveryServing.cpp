/*
 * Connects a run's delivery folder to the places where the user sees files. Serving a session
 * creates a watcher, whose handler passes each opened file on to be copied into a fresh folder,
 * announced to the app surfaces, and then sent to the Telegram chat if there is one. The outcome
 * travels back to the watcher, which writes it into the receipt the agent reads. Deliveries wait
 * on the network, so the object may be destroyed in the middle of one; guarded pointers are tested
 * before its members are used again.
 */
#include "Runtime/Delivery/FileDeliveryServing.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/Expected.h"
#include "Platform/OwnedSleep.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Delivery/AttachmentIngester.h"
#include "Telegram/TelegramBotAPI.h"

#include <QDir>
#include <QUrl>
#include <QUuid>

namespace corvane {

namespace {

using Failure = FileDeliverySession::Failure;

// A fresh folder for one delivered file, so that the file keeps its own name without meeting another.
std::expected<QString, Failure> makeOutgoingFolder() {
    return transformError(
        ensureBridgeMediaPendingDirectory(QStringLiteral("outgoing-") +
                                          QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()),
        [](const QString& error) { return Failure{error}; });
}

} // namespace

// The outbox and the log are held by reference and must outlive this object. Without a data folder
// the clean-up is skipped.
FileDeliveryServing::FileDeliveryServing(ChatOutbox& outbox, BridgeLog& log,
                                         std::function<void(const BridgeSurfaceEvent&)> emitSurfaceEvent,
                                         QObject* parent)
    : QObject(parent), m_outbox(outbox), m_log(log), m_emitSurfaceEvent(std::move(emitSurfaceEvent)) {
    // A program killed during a run left its delivery folders behind; nobody can answer them any more.
    if (const auto dataFolder = appDataDirectory())
        FileDeliverySession::removeAbandoned(*dataFolder);
}

// The settings, chat and agent name are copied into the handler, so later changes to the caller's
// values do not reach a run already being served. The same goes for the poll interval, which is
// read once here.
std::function<void()> FileDeliveryServing::serveFileDeliveries(const FileDeliverySession& session,
                                                               const BridgeConfig& config,
                                                               const std::optional<QString>& telegramChatID,
                                                               const QString& agentName) {
    FileDeliveryWatcher::Handler handler = [self = QPointer<FileDeliveryServing>(this), config,
                                            telegramChatID, agentName](DeliveryFile file) {
        // The lambda is no coroutine itself: the static task takes its parameters by value and so
        // keeps its own copies, even if the handler is destroyed while a delivery waits.
        return handleFileDeliveryRequest(self, std::move(file), config, telegramChatID, agentName);
    };
    // As a child of this object, a watcher that nobody stopped is destroyed with it and then ends
    // its session. A stopped one leaves the session for the run to close.
    QPointer<FileDeliveryWatcher> watcher =
        new FileDeliveryWatcher(session, std::move(handler), m_pollInterval, this);
    // Calling this twice is harmless, as the guarded pointer turns null once the watcher is
    // deleted. The deletion is left to the event loop, so the call may come from inside one of the
    // watcher's own signals.
    return [watcher] {
        if (!watcher)
            return;
        watcher->stop();
        watcher->deleteLater();
    };
}

QCoro::Task<FileDeliveryServing::Outcome>
FileDeliveryServing::handleFileDeliveryRequest(QPointer<FileDeliveryServing> self, DeliveryFile file,
                                               BridgeConfig config, std::optional<QString> telegramChatID,
                                               QString agentName) {
    if (!self)
        co_return std::unexpected(Failure{QStringLiteral("Delivery was cancelled: the bridge has stopped.")});
    auto delivering = self->deliverFileToSurfaces(std::move(file), std::move(config),
                                                  std::move(telegramChatID), std::move(agentName));
    co_return co_await delivering;
}

QCoro::Task<FileDeliveryServing::Outcome>
FileDeliveryServing::deliverFileToSurfaces(DeliveryFile file, BridgeConfig config,
                                           std::optional<QString> telegramChatID, QString agentName) {
    QPointer<FileDeliveryServing> self(this);
    const auto folder = makeOutgoingFolder();
    if (!folder)
        co_return std::unexpected(folder.error());
    const QString fileName = file.fileName();
    // The file "/home/u/report.pdf" becomes "report.pdf" inside the new folder, so two deliveries
    // of that name do not collide.
    const QString copy = *folder + QLatin1Char('/') + fileName;
    if (auto copied = file.copyTo(copy); !copied) {
        // A failed copy leaves nothing behind, so the folder is empty, as rmdir requires.
        QDir().rmdir(*folder);
        co_return std::unexpected(copied.error());
    }

    BridgeSurfaceEvent event;
    event.id = QUuid::createUuid();
    event.origin = BridgeSurfaceEvent::Origin::app;
    event.kind = BridgeSurfaceEvent::Kind::assistantMessage;
    event.message.attachments.append(BridgeSurfaceAttachment{QUrl::fromLocalFile(copy), fileName});
    if (!agentName.isEmpty())
        event.message.agentName = agentName;
    event.presentation = BridgeSurfaceEvent::Presentation::append();
    // Announced before the send, so the app shows the file without waiting for Telegram.
    if (m_emitSurfaceEvent)
        m_emitSurfaceEvent(event);
    // A default outcome means success: with no chat, the copy in the app is the whole delivery.
    if (!telegramChatID)
        co_return Outcome();

    // Straight to the chat's outbox rather than through the answer path: that path retires the chat's live
    // messages, which still belong to the prompt that is running.
    const QString token = config.botToken;
    auto sending = m_outbox.sendDocument(token, *telegramChatID, copy, fileName);
    auto sent = co_await std::move(sending);
    // The log and the outbox are reached through this object, so nothing of it may be touched
    // after the wait until this test has passed.
    if (!self)
        co_return std::unexpected(Failure{QStringLiteral("Delivery was cancelled: the bridge has stopped.")});
    if (!sent) {
        // Bot API addresses contain the token, and an error text may quote one. It is taken out
        // before the reason goes to the log and into the receipt.
        const QString reason = TelegramBotAPI::redactToken(sent.error().description(), token);
        if (self)
            m_log.append(BridgeLogEntry::Kind::error, QStringLiteral("Failed to send delivered file ") +
                                                          fileName + QStringLiteral(": ") + reason);
        co_return std::unexpected(
            Failure{QStringLiteral("File attached in app, but Telegram delivery failed: ") + reason});
    }
    if (self)
        m_log.append(BridgeLogEntry::Kind::outbound, QStringLiteral("[attachment] ") + fileName);
    co_return Outcome();
}

} // namespace corvane
