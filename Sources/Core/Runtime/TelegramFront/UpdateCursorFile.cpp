#include "Runtime/TelegramFront/UpdateCursorFile.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileDescriptorIO.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// "<id, 20 digits> <bot, 32 hex digits>\n": the same size whatever the id, so a write never leaves a tail of
// an older record.
constexpr qsizetype digits = 20;
constexpr qsizetype botDigits = 32;
constexpr qsizetype recordSize = digits + 1 + botDigits + 1;

QByteArray botOf(const QString& token) {
    return QCryptographicHash::hash(token.trimmed().toUtf8(), QCryptographicHash::Sha256)
        .toHex()
        .left(botDigits);
}

QByteArray record(const QString& token, qint64 updateID) {
    return QByteArray::number(updateID).rightJustified(digits, '0') + ' ' + botOf(token) + '\n';
}

} // namespace

UpdateCursorFile::~UpdateCursorFile() {
    if (m_file >= 0)
        ::close(m_file);
}

QString UpdateCursorFile::path() {
    const auto data = appDataDirectory();
    return data ? *data + QStringLiteral("/telegram-update-cursor") : QString();
}

bool UpdateCursorFile::open() {
    if (m_file >= 0)
        return true;
    const QString file = path();
    if (file.isEmpty() || !ensurePrivateDirectory(file.section(QLatin1Char('/'), 0, -2)))
        return false;
    m_file = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_file < 0)
        return false;
    // Whatever follows the record (an older version's, a write cut short by a full disk) goes: the record
    // alone is read, and a record written here from now on is all the file holds.
    if (struct stat info{}; ::fstat(m_file, &info) == 0 && info.st_size > recordSize)
        (void)::ftruncate(m_file, recordSize);
    return true;
}

std::optional<qint64> UpdateCursorFile::read(const QString& token) {
    const QString file = path();
    if (file.isEmpty())
        return std::nullopt;
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // The record at the start, whatever follows it.
    char bytes[recordSize];
    ssize_t count;
    do {
        count = ::pread(fd, bytes, sizeof bytes, 0);
    } while (count < 0 && errno == EINTR);
    ::close(fd);
    if (count != recordSize)
        return std::nullopt;
    const QByteArray kept(bytes, recordSize);
    if (kept.mid(digits + 1, botDigits) != botOf(token) || kept.at(digits) != ' ' || !kept.endsWith('\n'))
        return std::nullopt;
    bool ok = false;
    const qint64 id = kept.left(digits).toLongLong(&ok);
    if (!ok || id < 1)
        return std::nullopt;
    return id;
}

bool UpdateCursorFile::write(const QString& token, qint64 updateID) {
    if (!open())
        return false;
    const QByteArray bytes = record(token, updateID);
    return writeAllAt(m_file, std::span<const char>(bytes.constData(), size_t(bytes.size())), 0);
}

void UpdateCursorFile::forget() {
    if (m_file >= 0) {
        ::close(m_file);
        m_file = -1;
    }
    const QString file = path();
    if (!file.isEmpty())
        ::unlink(QFile::encodeName(file).constData());
}

} // namespace corvane
