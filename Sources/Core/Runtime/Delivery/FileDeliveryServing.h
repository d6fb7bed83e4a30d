#pragma once

#include "Runtime/Delivery/FileDeliveryWatcher.h"
#include "Vocabulary/BridgeConfig.h"
#include "Vocabulary/BridgeSurfaceEvent.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace corvane {

class BridgeLog;
class ChatOutbox;

// The bridge's side of files that agents hand over during a prompt: it serves each run's delivery folder
// and puts every accepted file in front of the user, as a copy in the media folder that the window and
// the terminal show, and as a document in the run's Telegram chat. Created once per bridge, it first
// removes the delivery folders that programs which are no longer running left behind. Main thread only.
class FileDeliveryServing : public QObject {
    Q_OBJECT
public:
    using Outcome = FileDeliveryWatcher::Outcome;

    FileDeliveryServing(ChatOutbox& outbox, BridgeLog& log,
                        std::function<void(const BridgeSurfaceEvent&)> emitSurfaceEvent,
                        QObject* parent = nullptr);

    // Answers the session's requests until the returned call stops it; the run closes the session after.
    // `agentName`: the agent of the run, whom the surfaces show as the files' sender.
    std::function<void()> serveFileDeliveries(const FileDeliverySession& session, const BridgeConfig& config,
                                              const std::optional<QString>& telegramChatID,
                                              const QString& agentName);

    // Copies the file to "bridge-media/pending/outgoing-<UUID>" in the data folder, shows the copy in the
    // app surfaces and then, when the run has a Telegram chat, sends it there as a document. A failed send
    // leaves the file shown in the app.
    QCoro::Task<Outcome> deliverFileToSurfaces(DeliveryFile file, BridgeConfig config,
                                               std::optional<QString> telegramChatID, QString agentName = {});

    void setPollInterval(std::chrono::milliseconds interval) { m_pollInterval = interval; }

private:
    static QCoro::Task<Outcome> handleFileDeliveryRequest(QPointer<FileDeliveryServing> self,
                                                          DeliveryFile file, BridgeConfig config,
                                                          std::optional<QString> telegramChatID,
                                                          QString agentName);

    ChatOutbox& m_outbox;
    BridgeLog& m_log;
    std::function<void(const BridgeSurfaceEvent&)> m_emitSurfaceEvent;
    std::chrono::milliseconds m_pollInterval = FileDeliveryWatcher::defaultPollInterval;
};

} // namespace corvane
