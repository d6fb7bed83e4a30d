#pragma once

#include "Conversation/ConversationPersistence.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>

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

    void save();
    // The window is going: the rows are written once more, after a write still under way, when they
    // changed since or the last write failed. That write waits for nothing here: the program's end
    // waits for it. Nothing is heard of it.
    void finish();

    // How long a write waits for another writer to let go of the file.
    void setLockWait(std::chrono::milliseconds wait) { m_lockWait = wait; }
    bool isWriting() const { return m_writing; }
    // What the file holds of this window after the last write that landed (or the restore).
    ConversationPersistence::WindowRows& storedRows() { return m_stored; }

private:
    struct Written {
        ConversationPersistence::WindowRows rows;
        Outcome outcome;
    };
    // The rows the window left to be written after the write under way, once it is gone.
    struct LeftBehind {
        std::optional<QList<BridgeConversationEntry>> rows;
    };
    static QCoro::Task<void> writeInTurn(QPointer<ConversationSaving> self,
                                         QList<BridgeConversationEntry> entries,
                                         ConversationPersistence::WindowRows rows,
                                         std::chrono::milliseconds wait, std::shared_ptr<LeftBehind> left);
    void writeLanded(Written written);

    std::function<QList<BridgeConversationEntry>()> m_rows;
    std::function<void(const Outcome&)> m_landed;
    std::chrono::milliseconds m_lockWait = ConversationPersistence::lockWait;
    ConversationPersistence::WindowRows m_stored;
    std::shared_ptr<LeftBehind> m_leftBehind;
    bool m_writing = false;
    bool m_saveAgain = false;
    bool m_lastFailed = false;
    bool m_finished = false;
};

} // namespace corvane
