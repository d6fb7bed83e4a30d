/*
 * Keeps one small JSON file in a bot's folder that maps chat ids to message ids, with a flag for
 * the chats it does not name. Reading takes no lock and treats an absent file as empty, which
 * works because writers replace the file whole. Raising and forgetting first lock a separate guard
 * file; a raise then reads, merges and writes while it holds the lock, so raises at the same time
 * add up.
 */
#include "Runtime/Base/KnownChatMessages.h"

#include "Platform/AtomicFile.h"
#include "Platform/JsonDecoding.h"
#include "Runtime/Base/OutboxJournal.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corvane {

namespace {

// Neither a journal's name nor a lock's: the journals' adoption leaves both alone.
const QString fileName = QStringLiteral("known-messages.floor");
const QString guardName = QStringLiteral("known-messages.guard");
const QString chatsMember = QStringLiteral("chats");
const QString doubtMember = QStringLiteral("othersInDoubt");

// An entry with an empty chat id or a value that is no integer is skipped alone, and the others
// still count. Bytes that are not a JSON object give no chats and no doubt.
KnownChatMessages::Known parse(const QByteArray& bytes) {
    KnownChatMessages::Known known;
    const QJsonObject whole = QJsonDocument::fromJson(bytes).object();
    const QJsonObject chats = whole.value(chatsMember).toObject();
    for (auto chat = chats.begin(); chat != chats.end(); ++chat)
        if (const auto id = json::decodeInteger(chat.value()); id && !chat.key().isEmpty())
            known.chats.insert(chat.key(), *id);
    known.othersInDoubt = whole.value(doubtMember).toBool();
    return known;
}

// The flag is written only when set and QJsonObject keeps its keys sorted, so equal contents give
// equal bytes; raise compares these to tell whether anything changed.
QByteArray serialized(const KnownChatMessages::Known& known) {
    QJsonObject chats;
    for (auto chat = known.chats.cbegin(); chat != known.chats.cend(); ++chat)
        chats.insert(chat.key(), chat.value());
    QJsonObject whole{{chatsMember, chats}};
    if (known.othersInDoubt)
        whole.insert(doubtMember, true);
    return QJsonDocument(whole).toJson(QJsonDocument::Compact);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Held while the file is read and written anew: programs of the bot that end at once each raise it, and
// none writes back what another's raise replaced.
class Guard {
public:
    explicit Guard(const QString& folder) {
        // The lock sits on a file this code never replaces: one on the data file would stay with
        // the old inode after a rename.
        m_fd = ::open(QFile::encodeName(folder + QLatin1Char('/') + guardName).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            m_error = systemError();
            return;
        }
        // Waits for as long as another program holds the lock; a signal that interrupts the wait
        // only starts it again.
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno == EINTR)
                continue;
            // The error text is taken before the close, which may change errno.
            m_error = systemError();
            ::close(std::exchange(m_fd, -1));
            return;
        }
    }
    ~Guard() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    bool held() const { return m_fd >= 0; }
    QString error() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};

// A new name is sure to outlast a power cut only once its folder is synced, not just the file.
void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Replaces the file with `known`, under the guard, and makes the rename last.
std::expected<void, QString> write(const QString& folder, const KnownChatMessages::Known& known) {
    if (const auto written = writeFileAtomically(folder + QLatin1Char('/') + fileName, serialized(known),
                                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        !written)
        return std::unexpected(written.error());
    syncFolder(folder);
    return {};
}

} // namespace

KnownChatMessages::Known KnownChatMessages::read(const QString& token) {
    const auto folder = OutboxJournal::botFolder(token);
    if (!folder)
        return {};
    return parse(readFile(*folder + QLatin1Char('/') + fileName));
}

std::expected<void, QString> KnownChatMessages::raise(const QString& token,
                                                      const QHash<QString, qint64>& newest) {
    if (newest.isEmpty())
        return {};
    const auto folder = OutboxJournal::botFolder(token);
    if (!folder)
        return std::unexpected(folder.error());
    const Guard guard(*folder);
    if (!guard.held())
        return std::unexpected(guard.error());
    const QByteArray before = readFile(*folder + QLatin1Char('/') + fileName);
    Known known = parse(before);
    // With 120 on file and 100 offered, 120 stays. A chat not on file uses the offered id as its
    // own default, so it is added unchanged. The doubt flag read above is carried along.
    for (auto chat = newest.cbegin(); chat != newest.cend(); ++chat)
        known.chats.insert(chat.key(), std::max(known.chats.value(chat.key(), chat.value()), chat.value()));
    // A quit that learnt nothing new leaves the file as it is.
    if (serialized(known) == before)
        return {};
    return write(*folder, known);
}

std::expected<void, QString> KnownChatMessages::forget(const QString& token) {
    const auto folder = OutboxJournal::botFolder(token);
    if (!folder)
        return std::unexpected(folder.error());
    // Locked although nothing is read here: otherwise a raise under way could write back the ids
    // it read before they were emptied.
    const Guard guard(*folder);
    if (!guard.held())
        return std::unexpected(guard.error());
    // On disk for good before the journal that tells why goes.
    return write(*folder, Known{{}, true});
}

} // namespace corvane
