#include "Update/ArchiveUnpacker.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace corvane {

namespace {

constexpr qsizetype blockSize = 512;

using Failure = std::unexpected<ArchiveUnpackFailure>;

Failure corrupt(const QString& why) {
    return Failure(ArchiveUnpackFailure{false, why});
}

Failure unsafe(const QString& member) {
    return Failure(ArchiveUnpackFailure{true, member});
}

QString systemError(const QString& what) {
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

// A header field: up to the first NUL.
QByteArray field(const char* header, int offset, int length) {
    const char* start = header + offset;
    const void* end = std::memchr(start, 0, size_t(length));
    return QByteArray(start, end ? int(static_cast<const char*>(end) - start) : length);
}

std::optional<qint64> numericField(const char* header, int offset, int length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(header + offset);
    if (bytes[0] & 0x80) { // base-256, for sizes beyond the octal field
        qint64 value = bytes[0] & 0x7f;
        for (int i = 1; i < length; ++i) {
            if (value > (std::numeric_limits<qint64>::max() >> 8))
                return std::nullopt;
            value = (value << 8) | bytes[i];
        }
        return value;
    }
    const QByteArray text = field(header, offset, length).trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 8);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

bool checksumMatches(const char* header) {
    const auto stored = numericField(header, 148, 8);
    if (!stored)
        return false;
    qint64 sum = 0;
    for (int i = 0; i < blockSize; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
    return sum == *stored;
}

// The member's components after dropping "." ones; none for an absolute name or one that climbs.
std::optional<QStringList> safeComponents(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QStringList parts;
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            return std::nullopt;
        parts << part;
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts;
}

// Whether `target`, read from the folder `linkFolder` (components below the root), stays inside.
bool linkStaysInside(QStringList linkFolder, const QString& target) {
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (linkFolder.isEmpty())
                return false;
            linkFolder.removeLast();
            continue;
        }
        linkFolder << part;
    }
    return true;
}

class GzipReader {
public:
    explicit GzipReader(const QString& path) : m_file(gzopen(QFile::encodeName(path).constData(), "rb")) {}
    ~GzipReader() {
        if (m_file)
            gzclose(m_file);
    }
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    bool isOpen() const { return m_file != nullptr; }

    // Exactly `length` bytes, or false at the end of the data or on a damaged stream.
    bool read(char* into, qint64 length) {
        while (length > 0) {
            const unsigned chunk = unsigned(std::min<qint64>(length, 1 << 20));
            const int got = gzread(m_file, into, chunk);
            if (got <= 0)
                return false;
            into += got;
            length -= got;
        }
        return true;
    }

    bool skip(qint64 length) {
        std::array<char, 64 * 1024> buffer;
        while (length > 0) {
            const qint64 chunk = std::min<qint64>(length, qint64(buffer.size()));
            if (!read(buffer.data(), chunk))
                return false;
            length -= chunk;
        }
        return true;
    }

private:
    gzFile m_file;
};

qint64 padded(qint64 size) {
    return (size + blockSize - 1) / blockSize * blockSize;
}

// "len key=value\n" records of a pax extended header.
void readPaxRecords(const QByteArray& data, std::optional<QString>& path, std::optional<QString>& linkPath) {
    qsizetype at = 0;
    while (at < data.size()) {
        const qsizetype space = data.indexOf(' ', at);
        if (space < 0)
            return;
        bool ok = false;
        const qsizetype length = data.mid(at, space - at).toLongLong(&ok);
        if (!ok || length <= space - at || at + length > data.size())
            return;
        const QByteArray record = data.mid(space + 1, length - (space - at) - 2); // without the newline
        const qsizetype equals = record.indexOf('=');
        if (equals > 0) {
            const QByteArray key = record.left(equals);
            const QString value = QString::fromUtf8(record.mid(equals + 1));
            if (key == "path")
                path = value;
            else if (key == "linkpath")
                linkPath = value;
        }
        at += length;
    }
}

class Extractor {
public:
    explicit Extractor(const QString& destination) : m_root(QFile::encodeName(destination)) {}

    QByteArray absolute(const QStringList& parts) const {
        return m_root + '/' + QFile::encodeName(parts.join(QLatin1Char('/')));
    }

    // Makes the member's parent folders, refusing any that is a symbolic link or not a folder.
    std::expected<void, ArchiveUnpackFailure> prepareParents(const QStringList& parts, const QString& name) {
        QStringList walked;
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            walked << parts[i];
            const QByteArray path = absolute(walked);
            struct stat info {};
            if (::lstat(path.constData(), &info) == 0) {
                if (S_ISLNK(info.st_mode))
                    return unsafe(name);
                if (!S_ISDIR(info.st_mode))
                    return corrupt(QStringLiteral("%1 is not a folder").arg(walked.join(QLatin1Char('/'))));
                continue;
            }
            if (::mkdir(path.constData(), 0755) != 0)
                return corrupt(systemError(walked.join(QLatin1Char('/'))));
        }
        return {};
    }

    // A member replaces whatever an earlier member of the same name left, except a folder.
    std::expected<void, ArchiveUnpackFailure> clear(const QByteArray& path, const QString& name) {
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0)
            return {};
        if (S_ISDIR(info.st_mode))
            return corrupt(QStringLiteral("%1 is already a folder").arg(name));
        if (::unlink(path.constData()) != 0)
            return corrupt(systemError(name));
        return {};
    }

private:
    QByteArray m_root;
};

mode_t safeMode(qint64 mode) {
    return mode_t(mode) & 0755;
}

} // namespace

std::expected<void, ArchiveUnpackFailure> unpackTarGz(const QString& archivePath,
                                                      const QString& destination) {
    GzipReader reader(archivePath);
    if (!reader.isOpen())
        return corrupt(systemError(archivePath));
    Extractor extractor(destination);

    std::optional<QString> longName;
    std::optional<QString> longLink;
    std::array<char, blockSize> header{};
    bool sawEntry = false;
    while (true) {
        if (!reader.read(header.data(), blockSize))
            return corrupt(QStringLiteral("the archive ends early"));
        if (std::all_of(header.begin(), header.end(), [](char c) { return c == 0; }))
            break;
        if (!checksumMatches(header.data()))
            return corrupt(QStringLiteral("the archive is damaged"));
        const auto size = numericField(header.data(), 124, 12);
        const auto mode = numericField(header.data(), 100, 8);
        if (!size || !mode)
            return corrupt(QStringLiteral("the archive is damaged"));
        const char type = header[156];

        // Headers that only describe the next member.
        if (type == 'L' || type == 'K' || type == 'x' || type == 'g') {
            if (*size > 1 << 20)
                return corrupt(QStringLiteral("the archive is damaged"));
            QByteArray data(qsizetype(*size), '\0');
            if (!reader.read(data.data(), *size) || !reader.skip(padded(*size) - *size))
                return corrupt(QStringLiteral("the archive ends early"));
            if (type == 'L')
                longName = QString::fromUtf8(field(data.constData(), 0, int(data.size())));
            else if (type == 'K')
                longLink = QString::fromUtf8(field(data.constData(), 0, int(data.size())));
            else if (type == 'x')
                readPaxRecords(data, longName, longLink);
            continue;
        }

        QString name = QString::fromUtf8(field(header.data(), 0, 100));
        const QByteArray prefix = field(header.data(), 345, 155);
        if (std::memcmp(header.data() + 257, "ustar", 5) == 0 && !prefix.isEmpty())
            name = QString::fromUtf8(prefix) + QLatin1Char('/') + name;
        QString linkName = QString::fromUtf8(field(header.data(), 157, 100));
        if (longName)
            name = *std::exchange(longName, std::nullopt);
        if (longLink)
            linkName = *std::exchange(longLink, std::nullopt);

        // "./", which tar writes for the folder it was given, is the destination itself.
        if (type == '5' && !name.startsWith(QLatin1Char('/')) &&
            name.split(QLatin1Char('/'), Qt::SkipEmptyParts).removeAll(QStringLiteral(".")) ==
                name.split(QLatin1Char('/'), Qt::SkipEmptyParts).size()) {
            if (!reader.skip(padded(*size)))
                return corrupt(QStringLiteral("the archive ends early"));
            continue;
        }
        const auto parts = safeComponents(name);
        if (!parts)
            return unsafe(name);
        if (auto prepared = extractor.prepareParents(*parts, name); !prepared)
            return std::unexpected(prepared.error());
        const QByteArray path = extractor.absolute(*parts);
        sawEntry = true;

        switch (type) {
        case '0':
        case '\0':
        case '7': {
            if (auto cleared = extractor.clear(path, name); !cleared)
                return std::unexpected(cleared.error());
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  safeMode(*mode) | S_IRUSR | S_IWUSR);
            if (fd < 0)
                return corrupt(systemError(name));
            std::array<char, 64 * 1024> buffer;
            qint64 left = *size;
            bool written = true;
            while (left > 0 && written) {
                const qint64 chunk = std::min<qint64>(left, qint64(buffer.size()));
                if (!reader.read(buffer.data(), chunk)) {
                    ::close(fd);
                    return corrupt(QStringLiteral("the archive ends early"));
                }
                for (qint64 done = 0; done < chunk;) {
                    const ssize_t wrote = ::write(fd, buffer.data() + done, size_t(chunk - done));
                    if (wrote < 0 && errno == EINTR)
                        continue;
                    if (wrote <= 0) {
                        written = false;
                        break;
                    }
                    done += wrote;
                }
                left -= chunk;
            }
            // The create mode passed through the umask; the archive's own bits count.
            const bool finished = written && ::fchmod(fd, safeMode(*mode) | S_IRUSR | S_IWUSR) == 0;
            if (::close(fd) != 0 || !finished)
                return corrupt(systemError(name));
            if (!reader.skip(padded(*size) - *size))
                return corrupt(QStringLiteral("the archive ends early"));
            break;
        }
        case '5': {
            struct stat info {};
            if (::lstat(path.constData(), &info) == 0) {
                if (!S_ISDIR(info.st_mode))
                    return corrupt(QStringLiteral("%1 is already a file").arg(name));
            } else if (::mkdir(path.constData(), safeMode(*mode) | S_IRWXU) != 0) {
                return corrupt(systemError(name));
            }
            ::chmod(path.constData(), safeMode(*mode) | S_IRWXU);
            if (!reader.skip(padded(*size)))
                return corrupt(QStringLiteral("the archive ends early"));
            break;
        }
        case '2': {
            if (!linkStaysInside(parts->mid(0, parts->size() - 1), linkName))
                return unsafe(name);
            if (auto cleared = extractor.clear(path, name); !cleared)
                return std::unexpected(cleared.error());
            if (::symlink(QFile::encodeName(linkName).constData(), path.constData()) != 0)
                return corrupt(systemError(name));
            break;
        }
        case '1': {
            // A hard link names another member of the archive, already unpacked as a plain file.
            const auto target = safeComponents(linkName);
            if (!target)
                return unsafe(name);
            if (auto prepared = extractor.prepareParents(*target, name); !prepared)
                return std::unexpected(prepared.error());
            const QByteArray targetPath = extractor.absolute(*target);
            struct stat info {};
            if (::lstat(targetPath.constData(), &info) != 0 || !S_ISREG(info.st_mode))
                return unsafe(name);
            if (auto cleared = extractor.clear(path, name); !cleared)
                return std::unexpected(cleared.error());
            if (::link(targetPath.constData(), path.constData()) != 0)
                return corrupt(systemError(name));
            break;
        }
        default:
            // Devices, pipes and anything this reader does not know.
            return unsafe(name);
        }
    }
    if (!sawEntry)
        return corrupt(QStringLiteral("the archive is empty"));
    return {};
}

} // namespace corvane
