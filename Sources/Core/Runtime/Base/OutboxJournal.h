#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <expected>
#include <memory>
#include <optional>

namespace corvane {

// One call to a Telegram chat as the outbox keeps it, in memory and on disk: a message to send, an edit, a
// deletion or a document. The bot's token is never part of it (the journal that holds it is the bot's).
struct OutboxPiece {
    enum class Kind { send, edit, deletion, document };

    quint64 number = 0; // the outbox's own, increasing in the order pieces were queued
    // Which program queued it first and under which number: kept through every takeover, so that the
    // copies of one piece that several files hold after a takeover cut short go to the chat once.
    QString identity;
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
    // A deletion of a message its program saw Telegram make: when that was (milliseconds since the epoch).
    // Telegram lets a bot delete what it made for two days, so that such a deletion can go with others.
    std::optional<qint64> madeAt;
    // Queued in its place and held back until its sender lets it go (`ChatOutbox::release`): on disk from
    // the start, though what must come before it in the chat is not in yet. A later program sends it in
    // that place, since what it was held for is gone with the program that held it.
    bool held = false;
    // A deletion that only tidies the chat: what it removes tells the user nothing any more (the notice of
    // a prompt a cancel took out of its line). Every other piece of its chat goes before it, whenever it
    // was queued; it still goes, in the end.
    bool tidying = false;
    bool sendsAMessage() const { return kind == Kind::send || kind == Kind::document; }
    QJsonObject toJson() const;
    // The journal's line that puts it in its place, or, `toBack`, behind everything its chat has queued:
    // the bytes `toJson` gives under "put" (and "back"), compact, newline ended.
    QByteArray journalRecord(bool toBack = false) const;
    // The piece, or why the member cannot be one.
    static std::expected<OutboxPiece, QString> fromJson(const QJsonObject& object);
};

// What the outbox has queued for the chats of one bot, on disk: each program that runs keeps its own file
// in the bot's folder (named by a digest of the token) under the data folder, held by a lock of its own
// for as long as the program lives, so that no other program reads it meanwhile. Where the data folder
// cannot hold it (a file where the folder goes, a folder made read-only), the bot's folder under the
// user's state folder holds it, else the one under the private temporary folder (`elsewhere` says so).
// The file is a log, one JSON record a line: a piece queued or changed (`put`), a piece done with
// (`done`). Each record goes to the kernel at once (write(2): a killed program loses nothing it recorded),
// and to the disk within `syncDelay` on a worker thread, so that a record costs the same whatever waits.
// The log is written anew from what waits (`rewrite`) once it has grown well past that, and removed when
// its program ends with nothing waiting.
// A record that cannot be written cuts the log to nothing too: a later program must never send again what
// this one sent after the log stopped following it. A program that is gone (a quit, a crash, kill -9, a
// power cut) leaves its file behind with its lock free: a program of the bot takes that lock (one taker
// wins, whatever runs at once), reads the file into its own queue, and removes it only once its own log
// holds those pieces on disk (`settleAdopted`): at every instant each piece is in one file or another, and
// a kill at any moment costs at most a repeat. A file this program cannot remove (its folder was made
// read-only) is still sent, under a lock kept in a folder of this program's when none can be taken beside
// it, and marked there as taken so that it is sent once. Locks that guard no file go. Main thread only.
class OutboxJournal {
public:
    // The bot's journal, not written to until the first record.
    explicit OutboxJournal(QString token);
    // Syncs; the file stays for the next program when anything waits.
    ~OutboxJournal();
    OutboxJournal(const OutboxJournal&) = delete;
    OutboxJournal& operator=(const OutboxJournal&) = delete;

    // `piece` waits, new or changed in its place; `toBack`: it now goes behind everything its chat has
    // queued. The error says what failed, and the log then holds nothing until a `rewrite` succeeds.
    std::expected<void, QString> put(const OutboxPiece& piece, bool toBack = false);
    // The piece numbered `number` waits no more.
    std::expected<void, QString> done(quint64 number);
    // The log holds `pieces` alone, in this order (each chat's order is theirs), on disk once it returns.
    std::expected<void, QString> rewrite(const QList<OutboxPiece>& pieces);
    // Whether the log has grown well past what waits, so that a `rewrite` would shrink it.
    bool wantsRewrite() const;
    // Whether a write failed and the log follows nothing until a `rewrite` succeeds.
    bool isBroken() const { return m_broken; }
    // Whether the log holds any piece that waits.
    bool holdsAnything() const { return !m_live.isEmpty(); }
    // The file stays when its program ends, though nothing waits: the next program of the bot then takes
    // it for one that did not end cleanly.
    void keepAtEnd() { m_keepAtEnd = true; }

    struct Adopted {
        // In each chat's order as their programs had it, oldest file first; a piece that several files hold
        // (a takeover was cut short before the files it took went) once, in its first place, as the newest
        // of them has it.
        QList<OutboxPiece> pieces;
        QStringList problems; // records that were no piece, files that could not be read
        int files = 0;
        // Files whose program still runs: what a later adoption may take once their lock is free.
        int held = 0;
    };
    // The files of this bot's programs that are gone, read and claimed: they stay on disk, under their
    // lock, until `settleAdopted`. Only the program that holds a file's lock reads it: two adoptions at once
    // (two programs, or a stop and a start of this one) never both get one file.
    Adopted adoptAbandoned();
    // The files adopted so far go: what they held is in this log on disk (a `rewrite` has returned), or
    // waits nowhere any more. What could not be done, for the log.
    QStringList settleAdopted();
    // Whether adopted files wait for `settleAdopted`.
    bool holdsClaims() const { return !m_claims.isEmpty(); }

    // The bot's folder for a token, made private when missing: the first of its places that can be had.
    // The error says why the data folder's cannot.
    static std::expected<QString, QString> botFolder(const QString& token);
    // The file this journal writes, once known.
    QString path() const { return m_path; }
    // The folder it writes in, once known; what a user is told when the journal cannot be kept.
    QString folder() const;
    // Where the journal is kept when the data folder could not hold it.
    struct Elsewhere {
        QString wanted; // the data folder's place for it
        QString reason; // why it could not be kept there
        QString folder; // where it is kept instead
    };
    std::optional<Elsewhere> elsewhere() const { return m_elsewhere; }

    // How long a record may stay in the kernel's cache only (lost to a power cut, not to a kill).
    static constexpr int syncDelayMilliseconds = 100;

private:
    // A file adopted and not removed yet: its lock held until it goes.
    struct Claim {
        QString path;
        QString lockPath; // empty for a lock kept elsewhere that is not removed
        int lock = -1;
        bool unreadable = false; // records were left out: the file is kept aside, not removed
        int pieces = 0;
        int problems = 0;
    };
    std::expected<void, QString> open();
    std::expected<void, QString> append(const QByteArray& line);
    // Cuts the log to nothing: what it said waits no more anywhere.
    void empty();
    void syncSoon();
    // Whether the open file is still the one at its path.
    bool stillNamed() const;
    // Closes the file and its lock, once they are no longer where they were: the next write starts anew.
    void letGo();
    // The lock of a file in a folder where none can be made: -1 when its program still runs.
    int lockElsewhere(const QString& path, const QString& lockPath, QString& keptAt, bool& held);
    // The steps of an adoption, per file: a file sent before and marked so goes (whether it was);
    // its lock is taken (-1 while its program runs, counted as held; `lockPath` becomes the one taken,
    // empty for one kept elsewhere that is not removed); what it holds joins `adopted`, merged with what
    // other files gave by identity (whether it could be read).
    bool removeIfMarkedTaken(const QStringList& places, const QString& path, const QString& lockPath);
    int claim(const QString& path, QString& lockPath, Adopted& adopted);
    bool readClaimed(const QString& path, int lock, const QString& lockPath, Adopted& adopted,
                     QHash<QString, qsizetype>& byIdentity);
    // Locks that guard no file, and marks of files that are gone, in one of the bot's folders.
    void sweepUnguarded(const QString& place, const QSet<QString>& guarded, const QSet<QString>& claimed);

    QString m_token;
    QString m_folder;
    QString m_path;
    QString m_lockPath;
    int m_lock = -1;
    int m_file = -1;
    qint64 m_fileBytes = 0;
    // The size of the newest record of each piece that waits.
    QHash<quint64, qint64> m_live;
    qint64 m_liveBytes = 0;
    bool m_broken = false;
    bool m_keepAtEnd = false;
    std::optional<Elsewhere> m_elsewhere;
    QList<Claim> m_claims;
    std::unique_ptr<QObject> m_timers = std::make_unique<QObject>();
    bool m_syncDue = false;
    bool m_nameChecked = false;
};

} // namespace corvane
