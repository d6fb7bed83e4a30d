#include "Conversation/ConversationSaving.h"

#include <QMutexLocker>

namespace corvane {

namespace {

ConversationSaving::Outcome told(const ConversationPersistence::StoreOutcome& outcome) {
    if (outcome)
        return {};
    return std::unexpected(outcome.error().reason);
}

} // namespace

ConversationSaving::ConversationSaving(std::function<QList<BridgeConversationEntry>()> rows,
                                       std::function<void(const Outcome&)> landed, QObject* parent)
    : QObject(parent), m_rows(std::move(rows)), m_landed(std::move(landed)) {
    m_heldFileRecheck.setInterval(heldFileRecheck);
    connect(&m_heldFileRecheck, &QTimer::timeout, this, &ConversationSaving::recheckHeldFile);
}

void ConversationSaving::save() {
    if (m_finished)
        return;
    if (m_writing) {
        m_saveAgain = true;
        return;
    }
    m_saveAgain = false;
    QList<BridgeConversationEntry> rows = ConversationPersistence::rowsToStore(m_rows());
    // A change of the agent's passing rows alone changes nothing the file holds.
    if (!m_lastFailed && m_written && *m_written == rows)
        return;
    if (const auto done = ConversationPersistence::storeUnlessHeld(rows, m_stored)) {
        took(rows, *done);
        return;
    }
    m_writing = true;
    m_heldFileRecheck.stop();
    m_turn = std::make_shared<Turn>(m_lockWait);
    auto writing = writeInTurn(QPointer<ConversationSaving>(this), std::move(rows), m_stored, m_turn);
    (void)writing; // goes on by itself
}

void ConversationSaving::took(const QList<BridgeConversationEntry>& entries,
                              const ConversationPersistence::StoreOutcome& outcome) {
    m_lastFailed = !outcome;
    if (outcome) {
        m_written = entries;
        m_heldFileRecheck.stop();
    } else {
        m_written.reset();
        // Only another writer's hold ends by itself; a full disk or a refused folder waits for the next
        // change, as it is told.
        if (outcome.error().lockHeld)
            m_heldFileRecheck.start();
        else
            m_heldFileRecheck.stop();
    }
    m_landed(told(outcome));
}

void ConversationSaving::recheckHeldFile() {
    if (m_finished || m_writing || !m_lastFailed) {
        m_heldFileRecheck.stop();
        return;
    }
    const QList<BridgeConversationEntry> rows = ConversationPersistence::rowsToStore(m_rows());
    // Looked at without waiting: still held, it is looked at again later.
    if (const auto done = ConversationPersistence::storeUnlessHeld(rows, m_stored))
        took(rows, *done);
}

ConversationSaving::Written ConversationSaving::write(QList<BridgeConversationEntry> entries,
                                                      ConversationPersistence::WindowRows rows, Turn& turn) {
    Written written{std::move(rows), {}, {}};
    for (;;) {
        written.outcome = ConversationPersistence::store(entries, written.rows, turn.wait);
        written.entries = std::move(entries);
        QMutexLocker locker(&turn.mutex);
        if (!turn.leftBehind) {
            turn.closed = true;
            return written;
        }
        entries = std::move(*turn.leftBehind);
        turn.leftBehind.reset();
    }
}

QCoro::Task<void> ConversationSaving::writeInTurn(QPointer<ConversationSaving> self,
                                                  QList<BridgeConversationEntry> entries,
                                                  ConversationPersistence::WindowRows rows,
                                                  std::shared_ptr<Turn> turn) {
    auto writing = runInBackground([entries = std::move(entries), rows = std::move(rows), turn]() mutable {
        return write(std::move(entries), std::move(rows), *turn);
    });
    Written written = co_await std::move(writing);
    if (self)
        self->writeLanded(std::move(written));
}

void ConversationSaving::writeLanded(Written written) {
    m_writing = false;
    m_turn.reset();
    m_stored = std::move(written.rows);
    took(written.entries, written.outcome);
    if (m_saveAgain)
        save();
}

void ConversationSaving::finish() {
    if (std::exchange(m_finished, true))
        return;
    m_heldFileRecheck.stop();
    if (m_writing) {
        // That write may fail, or miss what changed since: its thread writes the last rows after it, and
        // neither waits for the file beyond what the program's end waits for them.
        bool taken = false;
        {
            QMutexLocker locker(&m_turn->mutex);
            if (!m_turn->closed) {
                m_turn->leftBehind = ConversationPersistence::rowsToStore(m_rows());
                taken = true;
            }
        }
        m_turn->wait.endWithin(lastWriteWait);
        if (taken)
            return;
    } else if (!m_lastFailed && !m_saveAgain) {
        return;
    }
    auto turn = std::make_shared<Turn>(std::min(m_lockWait, lastWriteWait));
    auto last = runInBackground(
        [entries = ConversationPersistence::rowsToStore(m_rows()), rows = m_stored, turn]() mutable {
            return bool(write(std::move(entries), std::move(rows), *turn).outcome);
        });
    (void)last; // goes on by itself; the program's end waits for it
}

} // namespace corvane
