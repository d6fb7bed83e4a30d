#include "Runtime/Delivery/FileDeliveryWatcher.h"

#include "Platform/Expected.h"

#include <QFileSystemWatcher>
#include <QPointer>
#include <QTimer>

namespace corvane {

FileDeliveryWatcher::FileDeliveryWatcher(FileDeliverySession session, Handler handler,
                                         std::chrono::milliseconds pollInterval, QObject* parent)
    : QObject(parent), m_session(std::move(session)), m_handler(std::move(handler)), m_poll(new QTimer(this)),
      m_folderWatcher(new QFileSystemWatcher(this)) {
    m_poll->setInterval(pollInterval);
    connect(m_poll, &QTimer::timeout, this, &FileDeliveryWatcher::scanSoon);
    // The notification only shortens the wait; the poll alone is enough where the system sends none.
    m_folderWatcher->addPath(m_session.directory());
    connect(m_folderWatcher, &QFileSystemWatcher::directoryChanged, this, &FileDeliveryWatcher::scanSoon);
    m_poll->start();
    // A request written before the watcher started is not missed.
    QTimer::singleShot(0, this, &FileDeliveryWatcher::scanSoon);
}

FileDeliveryWatcher::~FileDeliveryWatcher() {
    if (!m_stopped)
        m_session.end();
}

void FileDeliveryWatcher::stop() {
    m_stopped = true;
    m_poll->stop();
    m_folderWatcher->disconnect(this);
}

void FileDeliveryWatcher::scanSoon() {
    if (m_stopped)
        return;
    if (m_scanning) {
        m_scanAgain = true;
        return;
    }
    scan();
}

QCoro::Task<void> FileDeliveryWatcher::scan() {
    QPointer<FileDeliveryWatcher> self(this);
    // Kept by the task: the watcher may be gone when a delivery comes back.
    const FileDeliverySession session = m_session;
    const Handler handler = m_handler;
    m_scanning = true;
    do {
        m_scanAgain = false;
        for (auto& pending : session.takeRequests()) {
            if (!self || m_stopped)
                co_return;
            Outcome outcome;
            auto file = andThen(pending.request, [](const FileDeliverySession::Request& request) {
                return DeliveryFile::open(request.path);
            });
            if (!file) {
                outcome = std::unexpected(file.error());
            } else {
                auto delivering = handler(std::move(*file));
                outcome = co_await delivering;
            }
            FileDeliverySession::Receipt receipt;
            if (!outcome)
                receipt.error = outcome.error().description();
            // A session closed meanwhile has no folder left to answer in; the client learns the run ended.
            (void)session.writeReceipt(pending.name, receipt);
            if (!self)
                co_return;
            emit requestAnswered(pending.name, receipt);
        }
    } while (self && !m_stopped && m_scanAgain);
    if (self)
        m_scanning = false;
}

} // namespace corvane
