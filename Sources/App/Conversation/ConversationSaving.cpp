#include "Conversation/ConversationSaving.h"

#include <QThread>

namespace corvane {

ConversationSaving::ConversationSaving(std::function<QList<BridgeConversationEntry>()> rows,
                                       std::function<void(const Outcome&)> landed, QObject* parent)
    : QObject(parent), m_rows(std::move(rows)), m_landed(std::move(landed)) {}

ConversationSaving::~ConversationSaving() {
    // The thread's last act is a queued call to this object, which goes with it.
    if (m_thread)
        (void)joinWrite();
}

void ConversationSaving::save() {
    if (m_finished)
        return;
    if (m_thread) {
        m_saveAgain = true;
        return;
    }
    m_saveAgain = false;
    if (const auto done = ConversationPersistence::storeUnlessHeld(m_rows(), m_stored)) {
        m_lastFailed = !*done;
        m_landed(*done);
        return;
    }
    writeWaiting();
}

void ConversationSaving::writeWaiting() {
    auto written = std::make_shared<Written>();
    written->rows = m_stored;
    m_written = written;
    m_thread = QThread::create([this, written, entries = m_rows(), wait = m_lockWait] {
        written->outcome = ConversationPersistence::store(entries, written->rows, wait);
        QMetaObject::invokeMethod(this, &ConversationSaving::writeLanded, Qt::QueuedConnection);
    });
    m_thread->setObjectName(QStringLiteral("ConversationSave"));
    m_thread->start();
}

ConversationSaving::Outcome ConversationSaving::joinWrite() {
    m_thread->wait();
    delete std::exchange(m_thread, nullptr);
    const auto written = std::exchange(m_written, nullptr);
    m_stored = std::move(written->rows);
    m_lastFailed = !written->outcome;
    return written->outcome;
}

void ConversationSaving::writeLanded() {
    if (!m_thread)
        return;
    m_landed(joinWrite());
    if (m_saveAgain)
        save();
}

void ConversationSaving::finish() {
    if (std::exchange(m_finished, true))
        return;
    if (m_thread)
        (void)joinWrite();
    if (m_lastFailed || m_saveAgain)
        (void)ConversationPersistence::store(m_rows(), m_stored, m_lockWait);
}

} // namespace corvane
