#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

namespace corvane {

// One call to a Telegram chat as the outbox keeps it, in memory and on disk: a message to send, an edit, a
// deletion or a document. The bot's token is never part of it (the journal that holds it is the bot's).
struct OutboxPiece {
    enum class Kind { send, edit, deletion, document };

    quint64 number = 0; // the outbox's own, increasing in the order pieces were queued
    QString chatID;
    Kind kind = Kind::send;
    QString text;                    // send and edit
    std::optional<qint64> replyTo;   // send and document
    std::optional<qint64> messageID; // edit and deletion
    QJsonObject markup;              // send and edit: the inline keyboard, empty for none
    QString path;                    // document: the local file
    QString fileName;                // document: the name it is shown under
    // A run's live message and its progress: worth nothing once the program that showed it is gone, so a
    // later program leaves such a send or edit out (it still deletes the message, a deletion being no
    // live piece).
    bool live = false;
    // A deletion Telegram refuses for good (not for a message that is gone) edits the message to this text
    // instead, when there is one, so that it does not keep saying that an agent is at work.
    QString orElseText;
    // Queued ahead of its turn and held back until its sender lets it go (`ChatOutbox::release`): on disk
    // from the start, though what must come before it in the chat is not queued yet. A later program sends
    // it after what it adopts of the same chat.
    bool held = false;
    // Tries that went out and had no answer: the message may be in the chat. Sent again once at most.
    int unknownFates = 0;

    bool sendsAMessage() const { return kind == Kind::send || kind == Kind::document; }
    QJsonObject toJson() const;
    // The piece, or why the member cannot be one.
    static std::expected<OutboxPiece, QString> fromJson(const QJsonObject& object);
};

// What the outbox has queued for the chats of one bot, on disk: each program that runs keeps its own file
// in the bot's folder under the data folder (named by a digest of the token), held by a lock of its own
// for as long as the program lives, so that no other program reads it meanwhile. Every change replaces the
// whole file the safe way: a new file (no-follow, 0600), written, synced, renamed over the old one, and the
// folder synced. A program that is gone (a quit, a crash, kill -9, a power cut) leaves its file behind with
// its lock free: the next program of the bot takes that lock (one taker wins, whatever runs at once), reads
// the file into its own queue and removes it. Main thread only.
class OutboxJournal {
public:
    // The bot's journal, not written to until the first `write`.
    explicit OutboxJournal(QString token);
    ~OutboxJournal();
    OutboxJournal(const OutboxJournal&) = delete;
    OutboxJournal& operator=(const OutboxJournal&) = delete;

    // Replaces what the file holds with `pieces`; no file is left for none. The error says what failed,
    // and the pieces are then kept in memory only.
    std::expected<void, QString> write(const QList<OutboxPiece>& pieces);

    struct Adopted {
        QList<OutboxPiece> pieces; // in the order their programs queued them, oldest file first
        QStringList problems;      // members that were no piece, files that could not be read
        int files = 0;
    };
    // The files of this bot's programs that are gone, read and removed. Only the program that holds a
    // file's lock reads it: two adoptions at once (two programs, or a stop and a start of this one) never
    // both get one file.
    Adopted adoptAbandoned();

    // The bot's folder for a token, made private when missing; the error says why it cannot be had.
    static std::expected<QString, QString> botFolder(const QString& token);
    // The file this journal writes, once known.
    QString path() const { return m_path; }

private:
    std::expected<void, QString> open();

    QString m_token;
    QString m_folder;
    QString m_path;
    QString m_lockPath;
    int m_lock = -1;
    bool m_written = false;
};

} // namespace corvane
