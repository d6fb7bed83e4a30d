#pragma once

#include "Runtime/Delivery/DeliveryFile.h"
#include "Vocabulary/FileDeliverySession.h"

#include <QCoroTask>
#include <QObject>
#include <chrono>
#include <expected>
#include <functional>

class QFileSystemWatcher;
class QTimer;

namespace corvane {

// Serves one prompt's delivery folder while the prompt runs: every request file is taken out of the
// folder, its file opened and checked, handed to the handler, and answered by a receipt, one request at a
// time in name order. Changes to the folder are noticed at once where the system reports them, and by a
// poll otherwise. Main thread only.
class FileDeliveryWatcher : public QObject {
    Q_OBJECT
public:
    using Outcome = std::expected<void, FileDeliverySession::Failure>;
    using Handler = std::function<QCoro::Task<Outcome>(DeliveryFile file)>;

    static constexpr std::chrono::milliseconds defaultPollInterval{100};

    FileDeliveryWatcher(FileDeliverySession session, Handler handler,
                        std::chrono::milliseconds pollInterval = defaultPollInterval,
                        QObject* parent = nullptr);
    // A watcher that goes while still serving (the bridge is shutting down) takes the folder with it, so
    // that a waiting client learns the prompt is over instead of waiting out its time-out.
    ~FileDeliveryWatcher() override;

    // Looks at no further request. A delivery under way finishes, but its receipt may find the folder
    // gone once the run has closed the session.
    void stop();
    bool isServing() const { return !m_stopped; }

signals:
    // After the receipt of a request was written (or could not be).
    void requestAnswered(const QString& requestName, const corvane::FileDeliverySession::Receipt& receipt);

private:
    void scanSoon();
    QCoro::Task<void> scan();

    FileDeliverySession m_session;
    Handler m_handler;
    QTimer* m_poll;
    QFileSystemWatcher* m_folderWatcher;
    bool m_stopped = false;
    bool m_scanning = false;
    bool m_scanAgain = false;
};

} // namespace corvane
