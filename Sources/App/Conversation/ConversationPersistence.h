#pragma once

#include "Vocabulary/BridgeConversationEntry.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <expected>
#include <optional>

namespace corvane {

class SettingsStore;

// The permanent rows of the window's conversation between launches: the last 80, as JSON in the
// application data folder. Every window of the program (and every program of the user) writes the same
// file, so a write merges with what is stored instead of replacing it.
namespace ConversationPersistence {

inline constexpr auto fileName = "app.bridgeConversation.json";
inline constexpr qsizetype storedRowLimit = 80;
// How long a write waits for another writer (a window of another program, say) to let go of the file.
inline constexpr std::chrono::milliseconds lockWait{5000};

// Whether the file keeps the row: every row but those a later event replaces or takes away (the agent's
// streamed answer, its status line, the files its turn is changing, a panel's buttons), except a usage
// limit's offer, which answers its prompt: after a restart its buttons show as expired.
bool isStoredRow(const BridgeConversationEntry& entry);
// The rows a write stores: the last 80 that the file keeps, in order. Only these are converted, however
// many rows the window holds.
QList<BridgeConversationEntry> rowsToStore(const QList<BridgeConversationEntry>& entries);

// How long a write waits for the file's lock; its owner may cut it short from another thread, as the
// program's end does, which waits for the write only so long.
class LockWait {
public:
    explicit LockWait(std::chrono::milliseconds wait);
    // Never longer than it was.
    void endWithin(std::chrono::milliseconds wait);
    bool hasExpired() const;
    std::chrono::milliseconds length() const { return m_length; }

private:
    std::chrono::milliseconds m_length;
    // Milliseconds of the steady clock.
    std::atomic<qint64> m_deadline;
};

struct StoreFailure {
    QString reason;
    // Another writer held the file all the wait long: the write can be made once it lets go.
    bool lockHeld = false;
};
using StoreOutcome = std::expected<void, StoreFailure>;

// What one window has stored: a stored row it no longer holds is one it took away, whereas a row it
// never held belongs to another window and stays.
struct WindowRows {
    QSet<QUuid> held;
    // The attachments (clean, absolute paths) of the rows the file held after the last write.
    QSet<QString> attachments;
};

// Merges the window's rows (`rowsToStore` of `entries`) into the file under a lock: rows of the same id
// take the window's version, every row is kept in time order, and the last 80 stay; with nothing left the
// file goes. A write that fails says why (and is logged under "persistence"); the rows in memory stay as
// they are. A lock still held by another writer after the wait fails the write: written without it, the
// other's rows or these could be lost.
StoreOutcome store(const QList<BridgeConversationEntry>& entries, WindowRows& window, const LockWait& wait);
StoreOutcome store(const QList<BridgeConversationEntry>& entries, WindowRows& window,
                   std::chrono::milliseconds wait = lockWait);
// `store` without waiting: none, and nothing done, while another writer holds the file.
std::optional<StoreOutcome> storeUnlessHeld(const QList<BridgeConversationEntry>& entries,
                                            WindowRows& window);

struct Restored {
    QList<BridgeConversationEntry> entries;
    // Rows of the file that did not decode and were left out (none when the whole file did not).
    qsizetype droppedRows = 0;
    // Where the file as it was is kept, when it was set aside; empty otherwise.
    QString keptCopy;
};

// The stored rows without those that would be notices today, after moving an older settings value into
// the file once. Nothing when there is no file or it cannot be read. Rows that do not decode are left out
// and the file as it was is kept aside as "<name>.corrupt-<stamp>" before the readable rows replace it; a
// file that is not a list of rows at all is moved aside whole and restores nothing.
std::optional<Restored> restore(SettingsStore& settings);

// The paths (clean, absolute) of the attachments the rows show.
QSet<QString> attachmentPaths(const QList<BridgeConversationEntry>& entries);

// A status line of an older agent front, kept as an assistant message before notices existed.
bool isLegacyProviderStatusEntry(const BridgeConversationEntry& entry);

} // namespace ConversationPersistence

} // namespace corvane
