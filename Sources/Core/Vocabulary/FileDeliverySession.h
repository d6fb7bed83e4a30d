#pragma once

#include <QString>
#include <QUuid>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

class QByteArray;

namespace corvane {

// The hand-off folder through which an agent's `corvane deliver` call gives a file to the running bridge.
// Each prompt owns one context folder, <app data>/file-delivery/<CONTEXT-UUID>, that exists exactly while
// the prompt runs. The client drops "<REQUEST-UUID>.request" into it and waits for the bridge to answer
// with "<REQUEST-UUID>.receipt". Both folders are readable by the user alone. The program that runs the
// prompt holds a lock on "<CONTEXT-UUID>.lock" beside the folder, taken before the folder exists and
// freed by the system however the program ends, so a folder whose lock nobody holds is left over by a
// program that is gone.
class FileDeliverySession {
public:
    // A delivery error; its text is shown to the user unchanged.
    struct Failure {
        QString message;
        QString description() const { return message; }
    };

    // {"path": absolute path of the file to deliver}
    struct Request {
        QString path;
        QByteArray encoded() const;
        static std::expected<Request, Failure> decode(const QByteArray& bytes);
    };

    // {} on success, {"error": reason} otherwise. A null "error" counts as success.
    struct Receipt {
        std::optional<QString> error;
        QByteArray encoded() const;
        static std::expected<Receipt, Failure> decode(const QByteArray& bytes);
    };

    // A request the bridge took out of the folder.
    struct PendingRequest {
        QString name; // the request's base name, which its receipt shares
        std::expected<Request, Failure> request;
    };

    static constexpr qint64 maximumFileSize = 47'185'920; // 45 MiB

    static QString deliveryRoot(const QString& appDataDirectory);
    // The canonical (upper-case) form of the context names the folder.
    static QString contextDirectory(const QString& appDataDirectory, const QUuid& context);
    static QString canonicalText(const QUuid& uuid);

    // Creates a fresh context and its folder (mode 0700, as is the delivery root). A data folder that is a
    // link, belongs to another user or that others may write to is refused: whoever controls it could
    // read or answer the hand-off files.
    static std::expected<FileDeliverySession, Failure> start(const QString& appDataDirectory);
    // The same rule for one folder on the way to a context, as both sides apply it.
    static std::expected<void, Failure> checkFolder(const QString& path);

    QUuid id() const { return m_id; }
    QString directory() const { return m_directory; }

    // Removes and returns every request now in the folder. An entry that is not a plain file of this user
    // is not read (nobody else may make the bridge send a file) but still comes back, as a refused
    // request, so that whoever wrote it gets a receipt instead of waiting for one in vain.
    std::vector<PendingRequest> takeRequests() const;
    std::expected<void, Failure> writeReceipt(const QString& requestName, const Receipt& receipt) const;
    // Removes the folder with whatever it holds; the context is no longer valid afterwards.
    void end() const;

    // Removes the context folders (and locks) that no running program holds; returns how many folders went.
    static int removeAbandoned(const QString& appDataDirectory);

private:
    // The open, locked lock file of a context, shared by the session's copies.
    class Owner;

    FileDeliverySession(QUuid id, QString directory, std::shared_ptr<Owner> owner)
        : m_id(id), m_directory(std::move(directory)), m_owner(std::move(owner)) {}

    QUuid m_id;
    QString m_directory;
    std::shared_ptr<Owner> m_owner;
};

// The one rule for a file handed over, which the agent's client checks before it asks and the bridge
// applies again to what it sends, so the agent learns at once what the bridge would refuse: an absolute
// path naming, not through a final symbolic link, a regular file of this user that it can read, of at
// most 45 MiB. Opens the file without following a final link and judges the open descriptor, which it
// returns (the caller closes it). When the file cannot be opened for another reason (a missing file, say)
// the failure carries the system's description.
std::expected<int, FileDeliverySession::Failure> openDeliveryFile(const QString& path);
// The same rule without keeping the file open.
std::expected<void, FileDeliverySession::Failure> fileDeliveryValidate(const QString& path);

} // namespace corvane
