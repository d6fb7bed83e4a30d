#pragma once

#include "Conversation/ConversationPersistence.h"
#include "Process/BackgroundCall.h"

#include <QCoroTask>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>

namespace corvane {

// Writes the window's permanent rows without holding up the window: at once while no other writer holds
// the file, else on a thread of its own, which waits for that writer while the event loop turns. One write
// at a time; rows changed meanwhile are written once it has landed, as they are then. A write that found
// the file held all its wait long is made again as soon as the other writer lets go, with no change
// needed to start it. Main thread only.
class ConversationSaving : public QObject {
    Q_OBJECT
public:
    using Outcome = std::expected<void, QString>;
    // How often a write refused for a held file looks whether the file is free again.
    static constexpr std::chrono::milliseconds heldFileRecheck{250};
    // How long the window's last write may wait for the file once the window goes: within the time the
    // program's end waits for work on threads of its own, so it never ends with that write under way.
    static constexpr std::chrono::milliseconds lastWriteWait = BackgroundThreads::waitAtTheEnd * 7 / 10;

    // `rows` gives the rows as they are when a write starts; `landed` hears each write's outcome, on
    // this thread.
    ConversationSaving(std::function<QList<BridgeConversationEntry>()> rows,
                       std::function<void(const Outcome&)> landed, QObject* parent = nullptr);

    // Writes the rows to store unless the last write that worked wrote them as they are.
    void save();
    // The window is going: the rows are written once more, by the write still under way or after it,
    // when they changed since or the last write failed, waiting for the file `lastWriteWait` at most. That
    // write waits for nothing here: the program's end waits for it. Nothing is heard of it.
    void finish();

    // How long a write waits for another writer to let go of the file.
    void setLockWait(std::chrono::milliseconds wait) { m_lockWait = wait; }
    bool isWriting() const { return m_writing; }
    // What the file holds of this window after the last write that landed (or the restore).
    ConversationPersistence::WindowRows& storedRows() { return m_stored; }

private:
    struct Written {
        ConversationPersistence::WindowRows rows;
        ConversationPersistence::StoreOutcome outcome;
        QList<BridgeConversationEntry> entries;
    };
    // What the window and its write on another thread share: the write's wait, which the window's end
    // cuts short, and the rows the window left to be written after it, which that thread writes itself
    // (the event loop may not turn again).
    struct Turn {
        explicit Turn(std::chrono::milliseconds wait) : wait(wait) {}
        ConversationPersistence::LockWait wait;
        QMutex mutex;
        std::optional<QList<BridgeConversationEntry>> leftBehind;
        // Set by the thread once it takes no more rows.
        bool closed = false;
    };
    static QCoro::Task<void> writeInTurn(QPointer<ConversationSaving> self,
                                         QList<BridgeConversationEntry> entries,
                                         ConversationPersistence::WindowRows rows,
                                         std::shared_ptr<Turn> turn);
    static Written write(QList<BridgeConversationEntry> entries, ConversationPersistence::WindowRows rows,
                         Turn& turn);
    void writeLanded(Written written);
    void took(const QList<BridgeConversationEntry>& entries,
              const ConversationPersistence::StoreOutcome& outcome);
    void recheckHeldFile();

    std::function<QList<BridgeConversationEntry>()> m_rows;
    std::function<void(const Outcome&)> m_landed;
    std::chrono::milliseconds m_lockWait = ConversationPersistence::lockWait;
    ConversationPersistence::WindowRows m_stored;
    // The rows the last write that worked stored.
    std::optional<QList<BridgeConversationEntry>> m_written;
    std::shared_ptr<Turn> m_turn;
    QTimer m_heldFileRecheck;
    bool m_writing = false;
    bool m_saveAgain = false;
    bool m_lastFailed = false;
    bool m_finished = false;
};

} // namespace corvane
