#pragma once

#include "Conversation/ConversationPersistence.h"

#include <QObject>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>

class QThread;

namespace corvane {

// Writes the window's permanent rows without holding up the window: at once while no other writer holds
// the file, else on a thread of its own, which waits for that writer while the event loop turns. One write
// at a time; rows changed meanwhile are written once it has landed, as they are then. Main thread only.
class ConversationSaving : public QObject {
    Q_OBJECT
public:
    using Outcome = std::expected<void, QString>;
    // `rows` gives the rows as they are when a write starts; `landed` hears each write's outcome, on
    // this thread.
    ConversationSaving(std::function<QList<BridgeConversationEntry>()> rows,
                       std::function<void(const Outcome&)> landed, QObject* parent = nullptr);
    ~ConversationSaving() override;

    void save();
    // The window is going: waits for a write under way, then writes once more (waiting for the lock) when
    // the rows changed since or the last write failed. Nothing is heard of it.
    void finish();

    // How long a write waits for another writer to let go of the file.
    void setLockWait(std::chrono::milliseconds wait) { m_lockWait = wait; }
    bool isWriting() const { return m_thread != nullptr; }
    // What the file holds of this window after the last write that landed (or the restore).
    ConversationPersistence::WindowRows& storedRows() { return m_stored; }

private:
    struct Written {
        ConversationPersistence::WindowRows rows;
        Outcome outcome;
    };
    void writeWaiting();
    void writeLanded();
    // Ends the thread of a write and takes in what it wrote.
    Outcome joinWrite();

    std::function<QList<BridgeConversationEntry>()> m_rows;
    std::function<void(const Outcome&)> m_landed;
    std::chrono::milliseconds m_lockWait = ConversationPersistence::lockWait;
    ConversationPersistence::WindowRows m_stored;
    QThread* m_thread = nullptr;
    std::shared_ptr<Written> m_written;
    bool m_saveAgain = false;
    bool m_lastFailed = false;
    bool m_finished = false;
};

} // namespace corvane
