#include "Codex/CodexCapabilityTokenFile.h"

#include "Platform/AppPaths.h"
#include "Platform/FileDescriptorIO.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace corvane {

namespace {

const QString namePrefix = QStringLiteral("app-server-");
const QString nameSuffix = QStringLiteral(".token");

// Removes the token files no live owner holds locked. A file is removed only while its lock is held
// here, so its owner, whose lock comes a moment after the file, finds its name gone and makes another.
void removeLeftovers(const QString& folder) {
    const QStringList names =
        QDir(folder).entryList({namePrefix + QLatin1Char('*') + nameSuffix}, QDir::Files | QDir::System);
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(fd);
    }
}

QString systemReason(const QString& what, const QString& path) {
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

// Whether `path` still names the file open as `fd`.
bool stillNamed(const QByteArray& path, int fd) {
    struct stat named {};
    struct stat open {};
    return ::lstat(path.constData(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

} // namespace

std::expected<CodexCapabilityTokenFile, QString> CodexCapabilityTokenFile::create() {
    const auto folder = privateTemporaryDirectory(QStringLiteral("codex"));
    if (!folder)
        return std::unexpected(folder.error());
    removeLeftovers(*folder);

    QByteArray random(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    const QByteArray token = random.toHex();
    // Another launch's removal of leftovers may take a file between its creation and its lock: a few
    // names are tried.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString path = QDir(*folder).filePath(
            namePrefix + QUuid::createUuid().toString(QUuid::WithoutBraces) + nameSuffix);
        const QByteArray encoded = QFile::encodeName(path);
        const int fd =
            ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return std::unexpected(systemReason(QStringLiteral("Cannot create"), path));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !stillNamed(encoded, fd)) {
            ::close(fd);
            continue;
        }
        CodexCapabilityTokenFile file(path, token, fd);
        if (::fchmod(fd, 0600) != 0 || !writeAll(fd, token))
            return std::unexpected(systemReason(QStringLiteral("Cannot write"), path));
        return file;
    }
    return std::unexpected(QStringLiteral("Cannot keep a file of its own in %1: another program takes "
                                          "each one made there")
                               .arg(*folder));
}

CodexCapabilityTokenFile::CodexCapabilityTokenFile(QString path, QByteArray token, int fd)
    : m_path(std::move(path)), m_token(std::move(token)), m_fd(fd) {}

CodexCapabilityTokenFile::CodexCapabilityTokenFile(CodexCapabilityTokenFile&& other) noexcept
    : m_path(std::exchange(other.m_path, {})), m_token(std::exchange(other.m_token, {})),
      m_fd(std::exchange(other.m_fd, -1)) {}

CodexCapabilityTokenFile& CodexCapabilityTokenFile::operator=(CodexCapabilityTokenFile&& other) noexcept {
    if (this != &other) {
        remove();
        m_path = std::exchange(other.m_path, {});
        m_token = std::exchange(other.m_token, {});
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

CodexCapabilityTokenFile::~CodexCapabilityTokenFile() {
    remove();
}

void CodexCapabilityTokenFile::remove() {
    if (m_fd < 0)
        return;
    // Removed while still locked: a launch that comes upon it meanwhile does not take it for a leftover.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(std::exchange(m_fd, -1));
    m_path.clear();
    m_token.clear();
}

} // namespace corvane
