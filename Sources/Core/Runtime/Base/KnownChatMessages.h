#pragma once

#include <QHash>
#include <QString>
#include <expected>

namespace corvane {

// What the programs of a bot on this home knew of each chat when they ended: per chat, an id at or above
// every message they made there (and the newest message they saw come in). A program that ends cleanly
// raises it to what it knew; one that is killed says nothing, and its journal, which it leaves behind, tells
// the next program of the bot so: that program empties the file, and marks every chat in doubt, before the
// journal goes, as what the killed one made last is known nowhere. So an id the file holds for a chat lies
// at or above every message that this home's programs of the bot which have ended made there. The file is in
// the bot's folder beside its journals, written new and renamed over the old one under a lock of its own, so
// that programs ending at once each raise it and no reader ever sees a part.
class KnownChatMessages {
public:
    struct Known {
        QHash<QString, qint64> chats; // by chat id
        // A program of the bot was killed since the file began: a chat it does not name may hold messages
        // of that program above anything known (one it names was known above them since).
        bool othersInDoubt = false;
    };
    // What the file says; nothing when it is missing or cannot be read.
    static Known read(const QString& token);
    // Each chat of `newest` is raised to its id where the file says less; the others stay as they are.
    static std::expected<void, QString> raise(const QString& token, const QHash<QString, qint64>& newest);
    // Nothing is known any more, and every chat is in doubt: a program of the bot ended without saying
    // what it made.
    static std::expected<void, QString> forget(const QString& token);
};

} // namespace corvane
