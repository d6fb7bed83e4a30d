/*
 * Exchanges delivery requests and receipts as small JSON files in a private folder per context.
 * start() takes a lock file and then makes the folder, takeRequests() consumes the request files,
 * writeReceipt() answers under the same name, and end() removes the folder before the lock. The
 * held lock tells a context in use from one that removeAbandoned() may delete. The file a request
 * names is judged separately by openDeliveryFile(), which hands an open descriptor to its caller.
 */
#include "Vocabulary/FileDeliverySession.h"

#include "Platform/AtomicFile.h"
#include "Platform/HeldLock.h"
#include "Platform/JsonDecoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// Requests and receipts lie inside the context folder; the lock lies beside it, so removing the
// folder does not take the lock along.
const QString requestSuffix = QStringLiteral(".request");
const QString receiptSuffix = QStringLiteral(".receipt");
const QString lockSuffix = QStringLiteral(".lock");

FileDeliverySession::Failure systemFailure(const QString& what, int error) {
    return {QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error)))};
}

// Text that parses but is not an object, such as [], fails as well. The kind only fills in the
// message, so both decoders share the wording.
std::expected<QJsonObject, FileDeliverySession::Failure> decodeObject(const QByteArray& bytes,
                                                                      const char* kind) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return std::unexpected(
            FileDeliverySession::Failure{QStringLiteral("The delivery %1 could not be decoded: %2")
                                             .arg(QLatin1String(kind), parseError.errorString())});
    if (!document.isObject())
        return std::unexpected(FileDeliverySession::Failure{
            QStringLiteral("The delivery %1 could not be decoded: not a JSON object")
                .arg(QLatin1String(kind))});
    return document.object();
}

} // namespace

// Keeps the lock's descriptor for as long as a session shares it. Destruction only closes the
// descriptor: the folder and lock file stay on disk, unheld, for removeAbandoned() to collect.
// Copying is barred because two owners would close the same descriptor.
class FileDeliverySession::Owner {
public:
    Owner(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}
    ~Owner() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    // The folder is gone: the lock file goes too, removed while still held.
    void release() {
        if (m_fd < 0)
            return;
        ::unlink(QFile::encodeName(m_path).constData());
        ::close(m_fd);
        // Marks the lock as released, so neither a second release() nor the destructor closes a
        // number the system may have given to another file by then.
        m_fd = -1;
    }

private:
    int m_fd;
    QString m_path;
};

QByteArray FileDeliverySession::Request::encoded() const {
    return QJsonDocument(QJsonObject{{QStringLiteral("path"), path}}).toJson(QJsonDocument::Compact);
}

// The path must be a JSON string, but its content is not judged here: an empty path decodes, and
// openDeliveryFile() refuses it as not absolute.
std::expected<FileDeliverySession::Request, FileDeliverySession::Failure>
FileDeliverySession::Request::decode(const QByteArray& bytes) {
    auto object = decodeObject(bytes, "request");
    if (!object)
        return std::unexpected(object.error());
    const QJsonValue path = object->value(QStringLiteral("path"));
    if (!path.isString())
        return std::unexpected(
            Failure{QStringLiteral("The delivery request could not be decoded: \"path\" is missing")});
    return Request{path.toString()};
}

// Success is the absence of an error: it is written as {}, a failure as {"error":"..."}.
QByteArray FileDeliverySession::Receipt::encoded() const {
    QJsonObject object;
    if (error)
        object.insert(QStringLiteral("error"), *error);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::expected<FileDeliverySession::Receipt, FileDeliverySession::Failure>
FileDeliverySession::Receipt::decode(const QByteArray& bytes) {
    auto object = decodeObject(bytes, "receipt");
    if (!object)
        return std::unexpected(object.error());
    const QJsonValue error = object->value(QStringLiteral("error"));
    if (json::isAbsent(error))
        return Receipt{};
    if (!error.isString())
        return std::unexpected(
            Failure{QStringLiteral("The delivery receipt could not be decoded: \"error\" is not text")});
    return Receipt{error.toString()};
}

QString FileDeliverySession::deliveryRoot(const QString& appDataDirectory) {
    return appDataDirectory + QStringLiteral("/file-delivery");
}

// Folder and lock names are both built from this upper-case form without braces, so every place
// that names a context must use it to match on a case-sensitive file system.
QString FileDeliverySession::canonicalText(const QUuid& uuid) {
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QString FileDeliverySession::contextDirectory(const QString& appDataDirectory, const QUuid& context) {
    return deliveryRoot(appDataDirectory) + QLatin1Char('/') + canonicalText(context);
}

std::expected<FileDeliverySession, FileDeliverySession::Failure>
FileDeliverySession::start(const QString& appDataDirectory) {
    // The data folder is normally there already; a prompt must not lose file delivery when it is not.
    const QFileInfo data(appDataDirectory);
    // exists() follows links and is false for a dangling one. The link test keeps such a path from
    // being taken for a missing folder; it goes on to checkFolder() instead.
    if (!data.exists() && !data.isSymLink() && !ensurePrivateDirectory(appDataDirectory))
        return std::unexpected(Failure{QStringLiteral("Cannot create %1").arg(appDataDirectory)});
    if (auto trusted = checkFolder(appDataDirectory); !trusted)
        return std::unexpected(trusted.error());
    if (auto made = makePrivateFolder(deliveryRoot(appDataDirectory)); !made)
        return std::unexpected(Failure{made.error()});
    const QUuid id = QUuid::createUuid();
    const QString directory = contextDirectory(appDataDirectory, id);
    // The lock comes first: a folder without a held lock may be removed by any program that starts.
    const QString lockPath = directory + lockSuffix;
    // O_EXCL makes the call fail when the lock file already exists, so a new context cannot adopt
    // another one's lock.
    const int fd = takeHeldLock(lockPath, O_CREAT | O_EXCL);
    if (fd < 0)
        return std::unexpected(systemFailure(QStringLiteral("Cannot lock %1").arg(lockPath), errno));
    auto owner = std::make_shared<Owner>(fd, lockPath);
    // Without its folder the context is of no use, so the lock file is removed too rather than
    // left for a later sweep.
    if (auto made = makePrivateFolder(directory); !made) {
        owner->release();
        return std::unexpected(Failure{made.error()});
    }
    return FileDeliverySession(id, directory, std::move(owner));
}

// Returns how many context folders were removed; leftover lock files are cleared as well but not
// counted. A root that fails the folder check is left untouched and gives 0.
int FileDeliverySession::removeAbandoned(const QString& appDataDirectory) {
    const QString root = deliveryRoot(appDataDirectory);
    if (!checkOwnFolder(root))
        return 0;
    const QDir folder(root);
    int removed = 0;
    for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (QUuid::fromString(name).isNull())
            continue; // not a context of ours
        const QString lockPath = root + QLatin1Char('/') + name + lockSuffix;
        // A missing lock file means no program holds the folder: contexts are locked before they exist.
        const int fd = takeHeldLock(lockPath, 0);
        if (fd < 0 && QFileInfo::exists(lockPath))
            continue; // held by a running program
        // The folder goes first, while the lock, if there was one, is still held. If removal fails
        // the lock file is deleted all the same, and the next sweep, finding no lock file, tries
        // the folder again.
        if (QDir(root + QLatin1Char('/') + name).removeRecursively())
            ++removed;
        if (fd >= 0) {
            ::unlink(QFile::encodeName(lockPath).constData());
            ::close(fd);
        }
    }
    // Locks whose folder never came to be, from a program that ended in between.
    for (const QString& name :
         folder.entryList({QStringLiteral("*") + lockSuffix}, QDir::Files | QDir::Hidden)) {
        const QString context = name.chopped(lockSuffix.size());
        // A lock whose folder still stands was dealt with by the loop above and is not touched
        // here.
        if (QUuid::fromString(context).isNull() || folder.exists(context))
            continue;
        const QString lockPath = root + QLatin1Char('/') + name;
        // A program between taking its lock and making its folder looks the same on disk, but its
        // lock is held, so this attempt fails and the file stays.
        if (const int fd = takeHeldLock(lockPath, 0); fd >= 0) {
            ::unlink(QFile::encodeName(lockPath).constData());
            ::close(fd);
        }
    }
    return removed;
}

std::expected<void, FileDeliverySession::Failure> FileDeliverySession::checkFolder(const QString& path) {
    if (auto trusted = checkOwnFolder(path); !trusted)
        return std::unexpected(
            Failure{QStringLiteral("File delivery refuses an unsafe folder: %1.").arg(trusted.error())});
    return {};
}

// Gives the waiting requests in name order and consumes them. A refused or malformed request is
// returned with its failure rather than dropped, so the caller can write a receipt for it.
std::vector<FileDeliverySession::PendingRequest> FileDeliverySession::takeRequests() const {
    std::vector<PendingRequest> requests;
    // The filters also let through folders, dangling links, pipes and sockets, so that a wrong
    // kind of entry is refused with an answer instead of being passed over in silence.
    const QStringList names = QDir(m_directory)
                                  .entryList({QStringLiteral("*") + requestSuffix},
                                             QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                                 QDir::System | QDir::CaseSensitive,
                                             QDir::Name);
    for (const QString& fileName : names) {
        const QString path = m_directory + QLatin1Char('/') + fileName;
        const QByteArray native = QFile::encodeName(path);
        // The bare name ties the answer to the request: "a.request" is answered in "a.receipt".
        const QString name = fileName.chopped(requestSuffix.size());
        // Opened without following links and checked on the open descriptor, so the file that is judged
        // is the file that is read.
        const int descriptor = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat info {};
        // A symbolic link already fails at open, and the non-blocking open keeps a pipe without a
        // writer from stalling the loop until the type test rejects it.
        if (descriptor < 0 || ::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid()) {
            if (descriptor >= 0)
                ::close(descriptor);
            // Removed, so that it is answered once; what cannot be removed (a folder with something in
            // it) is answered again only after its receipt was taken.
            const bool removed = ::unlink(native.constData()) == 0 || ::rmdir(native.constData()) == 0;
            struct stat receipt {};
            const QByteArray receiptPath =
                QFile::encodeName(m_directory + QLatin1Char('/') + name + receiptSuffix);
            // For example, a non-empty folder "a.request" is refused once, then skipped while
            // "a.receipt" exists, and refused again after that receipt is gone.
            if (!removed && ::lstat(receiptPath.constData(), &receipt) == 0)
                continue;
            requests.push_back({name, std::unexpected(Failure{QStringLiteral(
                                          "The delivery request was refused: it must be a regular file "
                                          "written by the bridge's own user.")})});
            continue;
        }
        QFile file;
        QByteArray bytes;
        // On success the QFile closes the descriptor; on failure it must be closed by hand. The
        // bytes then stay empty, which decode() reports as a failure.
        if (file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            bytes = file.readAll();
        else
            ::close(descriptor);
        ::unlink(native.constData());
        // Decoding comes after the file is unlinked, so malformed JSON is also answered once and
        // not found again on the next call.
        requests.push_back({name, Request::decode(bytes)});
    }
    return requests;
}

// The receipt is written atomically, so a program waiting for it does not read half an answer, and
// only the owner may read or write it.
std::expected<void, FileDeliverySession::Failure>
FileDeliverySession::writeReceipt(const QString& requestName, const Receipt& receipt) const {
    const QString path = m_directory + QLatin1Char('/') + requestName + receiptSuffix;
    if (auto written =
            writeFileAtomically(path, receipt.encoded(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        !written)
        return std::unexpected(Failure{written.error()});
    return {};
}

// The folder is removed before the lock is let go; in the other order, another program's sweep
// could take the lock and work on the same folder. The owner is shared, so this releases the lock
// for every copy of the session.
void FileDeliverySession::end() const {
    QDir(m_directory).removeRecursively();
    if (m_owner)
        m_owner->release();
}

// On success the caller owns the returned descriptor and must close it. Reading from it, rather
// than opening the path again, keeps the checks tied to the file they were made on.
std::expected<int, FileDeliverySession::Failure> openDeliveryFile(const QString& path) {
    using Failure = FileDeliverySession::Failure;
    const Failure notReadableRegularFile{QStringLiteral("Delivery requires a readable regular file.")};
    // A relative path would be taken from the bridge's own working folder, not the agent's.
    if (!QDir::isAbsolutePath(path))
        return std::unexpected(Failure{QStringLiteral("Delivery requires an absolute file path.")});
    const QByteArray native = QFile::encodeName(path);
    // Not blocking, so that a pipe cannot hold the caller on open; the descriptor is judged below.
    const int descriptor =
        ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        // Copied at once, because building the messages below could change errno.
        const int error = errno;
        // O_NOFOLLOW reports a link in the last part of the path as ELOOP.
        if (error == ELOOP)
            return std::unexpected(
                Failure{QStringLiteral("Delivery refuses a symbolic link; deliver the file it points to.")});
        if (error == EACCES)
            return std::unexpected(notReadableRegularFile);
        return std::unexpected(systemFailure(path, error));
    }
    struct stat info {};
    std::optional<Failure> refusal;
    if (::fstat(descriptor, &info) != 0)
        refusal = systemFailure(path, errno);
    else if (!S_ISREG(info.st_mode))
        refusal = notReadableRegularFile;
    else if (info.st_uid != ::geteuid())
        refusal = Failure{QStringLiteral("Delivery requires a file that you own.")};
    else if (info.st_size > FileDeliverySession::maximumFileSize)
        refusal = Failure{QStringLiteral("Delivery files must be at most 45 MiB.")};
    // One exit for every refusal after the open, so the descriptor is closed whichever check
    // failed.
    if (refusal) {
        ::close(descriptor);
        return std::unexpected(*refusal);
    }
    return descriptor;
}

// Runs the same checks as a real delivery and keeps nothing open. The answer holds only for the
// moment of the call, since the file may change afterwards.
std::expected<void, FileDeliverySession::Failure> fileDeliveryValidate(const QString& path) {
    const auto descriptor = openDeliveryFile(path);
    if (!descriptor)
        return std::unexpected(descriptor.error());
    ::close(*descriptor);
    return {};
}

} // namespace corvane
