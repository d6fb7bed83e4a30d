#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <memory>

namespace corvane {

// Telegram requests a bridge accepted and has not finished, kept on disk so that when a bridge dies in the
// middle of one, the next bridge of the same bot can tell the chat. Updates are still taken at most once
// and never run again; this only makes sure that none is lost without a word.
//
// Each bridge appends to a journal of its own, "<data>/telegram-requests/<bot>/<instance>.jsonl", and holds
// a lock on it (flock) while it lives, so a journal that nobody holds belongs to a bridge that is gone,
// however it went. The bot is named by a hash of its token, never by the token. Main thread only.
class UnfinishedRequests : public std::enable_shared_from_this<UnfinishedRequests> {
public:
    struct Request {
        qint64 updateID = 0;
        QString chatID;
        QString firstLine;
        bool operator==(const Request&) const = default;
    };

    // Marks its request finished when it goes, unless the journal went first: a bridge torn down while the
    // request was under way did not finish it either.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept = default;
        Ticket& operator=(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket();
        // Whether it holds a request that is in the journal.
        bool isHeld() const { return !m_journal.expired(); }

    private:
        friend class UnfinishedRequests;
        Ticket(std::weak_ptr<UnfinishedRequests> journal, QString bot, qint64 updateID)
            : m_journal(std::move(journal)), m_bot(std::move(bot)), m_updateID(updateID) {}
        void finish();

        std::weak_ptr<UnfinishedRequests> m_journal;
        QString m_bot;
        qint64 m_updateID = 0;
    };

    // The journals of bridges of one bot that are gone, held locked until this object goes; `discard`
    // removes them once their requests have been reported.
    class Abandoned {
    public:
        Abandoned() = default;
        Abandoned(Abandoned&& other) noexcept;
        Abandoned& operator=(Abandoned&&) = delete;
        Abandoned(const Abandoned&) = delete;
        Abandoned& operator=(const Abandoned&) = delete;
        ~Abandoned();

        const QList<Request>& requests() const { return m_requests; }
        bool isEmpty() const { return m_files.isEmpty(); }
        void discard();

    private:
        friend class UnfinishedRequests;
        struct File {
            int fd = -1;
            QString path;
        };
        QList<File> m_files;
        QList<Request> m_requests;
    };

    static std::shared_ptr<UnfinishedRequests> create();
    // A journal that nothing is outstanding in is removed; one with requests left stays for the next bridge.
    ~UnfinishedRequests();
    UnfinishedRequests(const UnfinishedRequests&) = delete;
    UnfinishedRequests& operator=(const UnfinishedRequests&) = delete;

    // Records the request for the bot of `token` until the ticket goes. A journal that cannot be written
    // is logged; the request goes on regardless.
    Ticket begin(const QString& token, const Request& request);

    // What bridges of this bot that are no longer running left unfinished, oldest first.
    static Abandoned collectAbandoned(const QString& token);

    // The chat's notice about its unfinished requests: each request's first line and that it was not
    // completed.
    static QString noticeText(const QList<Request>& requests);
    // A request's first line as the journal keeps it: trimmed, and cut when long.
    static QString firstLineOf(const QString& text);

private:
    struct Journal {
        int fd = -1;
        QString path;
        QSet<qint64> open;
        qint64 written = 0; // bytes since the journal was last started over
    };

    UnfinishedRequests() = default;
    Journal* journalFor(const QString& bot);
    // The folder name of the token's bot: a hash, worked out again only when the token changes.
    const QString& botOf(const QString& token);
    void append(Journal& journal, const QByteArray& line);
    void finish(const QString& bot, qint64 updateID);

    QUuid m_instance = QUuid::createUuid();
    QHash<QString, Journal> m_journals; // by bot folder name
    QString m_lastToken;
    QString m_lastBot;
};

} // namespace corvane
