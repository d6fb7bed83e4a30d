#include "Conversation/ConversationSaving.h"

#include "Process/BackgroundCall.h"

namespace corvane {

ConversationSaving::ConversationSaving(std::function<QList<BridgeConversationEntry>()> rows,
                                       std::function<void(const Outcome&)> landed, QObject* parent)
    : QObject(parent), m_rows(std::move(rows)), m_landed(std::move(landed)) {}

void ConversationSaving::save() {
    if (m_finished)
        return;
    if (m_writing) {
        m_saveAgain = true;
        return;
    }
    m_saveAgain = false;
    if (const auto done = ConversationPersistence::storeUnlessHeld(m_rows(), m_stored)) {
        m_lastFailed = !*done;
        m_landed(*done);
        return;
    }
    m_writing = true;
    m_leftBehind = std::make_shared<LeftBehind>();
    auto writing =
        writeInTurn(QPointer<ConversationSaving>(this), m_rows(), m_stored, m_lockWait, m_leftBehind);
    (void)writing; // goes on by itself
}

QCoro::Task<void> ConversationSaving::writeInTurn(QPointer<ConversationSaving> self,
                                                  QList<BridgeConversationEntry> entries,
                                                  ConversationPersistence::WindowRows rows,
                                                  std::chrono::milliseconds wait,
                                                  std::shared_ptr<LeftBehind> left) {
    auto writing = runInBackground([entries = std::move(entries), rows = std::move(rows), wait]() mutable {
        Written written{std::move(rows), {}};
        written.outcome = ConversationPersistence::store(entries, written.rows, wait);
        return written;
    });
    Written written = co_await std::move(writing);
    if (self) {
        self->writeLanded(std::move(written));
        co_return;
    }
    // The window went meanwhile: what it showed last is written after this, in turn.
    if (!left || !left->rows)
        co_return;
    auto last =
        runInBackground([entries = std::move(*left->rows), rows = std::move(written.rows), wait]() mutable {
            return bool(ConversationPersistence::store(entries, rows, wait));
        });
    co_await std::move(last);
}

void ConversationSaving::writeLanded(Written written) {
    m_writing = false;
    m_leftBehind.reset();
    m_stored = std::move(written.rows);
    m_lastFailed = !written.outcome;
    m_landed(written.outcome);
    if (m_saveAgain)
        save();
}

void ConversationSaving::finish() {
    if (std::exchange(m_finished, true))
        return;
    if (m_writing) {
        // That write may fail, or miss what changed since: the last rows follow it.
        m_leftBehind->rows = m_rows();
        return;
    }
    if (!m_lastFailed && !m_saveAgain)
        return;
    auto last = runInBackground([entries = m_rows(), rows = m_stored, wait = m_lockWait]() mutable {
        return bool(ConversationPersistence::store(entries, rows, wait));
    });
    (void)last; // goes on by itself; the program's end waits for it
}

} // namespace corvane
