/*
 * Expands a gzip-compressed tar stream into a folder in one forward pass. unpackTarGz reads a
 * 512-byte header, checks its sum and hands the member to the writer for its type; file and folder
 * writers also consume the data and padding, so that the next read lands on a header. Long names
 * and link targets from description headers wait in the loop for the member that follows. Names
 * are checked before anything is made for them, and symbolic links are judged when made and again
 * after the last member. The first failure ends the pass and leaves on disk what was already made.
 */
#include "Update/ArchiveUnpacker.h"

#include "Platform/FileDescriptorIO.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace corvane {

namespace {

constexpr qsizetype blockSize = 512;

// A chain of links longer than this is refused rather than followed, as the kernel gives up on it too.
constexpr int maxLinkHops = 40;

using Failure = std::unexpected<ArchiveUnpackFailure>;
using Reason = ArchiveUnpackFailure::Reason;

// Serves for damaged data and for failed system calls alike, so refusedMember() is false for both.
Failure corrupt(const QString& why) {
    return Failure(ArchiveUnpackFailure{Reason::unreadable, why});
}

Failure refused(Reason reason, const QString& member, char typeFlag = 0) {
    return Failure(ArchiveUnpackFailure{reason, member, typeFlag});
}

Failure unsafe(const QString& member) {
    return refused(Reason::outsideFolder, member);
}

// Reads errno as it stands, so it belongs directly after the system call that failed.
QString systemError(const QString& what) {
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

// A header field: up to the first NUL.
QByteArray field(const char* header, int offset, int length) {
    const char* start = header + offset;
    const void* end = std::memchr(start, 0, size_t(length));
    // A field filled to its last byte has no NUL and is taken whole, as with a name of exactly 100
    // bytes.
    return QByteArray(start, end ? int(static_cast<const char*>(end) - start) : length);
}

// Reads octal text or, when the top bit of the first byte is set, a big-endian binary number. A
// blank field counts as 0, and nullopt means a damaged one. The text "0000644" gives 420, which is
// mode 0644.
std::optional<qint64> numericField(const char* header, int offset, int length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(header + offset);
    if (bytes[0] & 0x80) { // base-256, for sizes beyond the octal field
        qint64 value = bytes[0] & 0x7f;
        for (int i = 1; i < length; ++i) {
            // Tested before the shift, since multiplying a larger value by 256 would overflow
            // qint64.
            if (value > (std::numeric_limits<qint64>::max() >> 8))
                return std::nullopt;
            value = (value << 8) | bytes[i];
        }
        return value;
    }
    // Trimming makes a field of nothing but spaces count as empty, and so as 0.
    const QByteArray text = field(header, offset, length).trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 8);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

// The stored sum was taken with its own eight bytes (148 to 155) counted as spaces, so they are
// counted that way here too. Bytes are added as unsigned, or those above 127 would lower the sum
// where char is signed.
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
    // The leading slash has to be tested before the split, which skips empty parts and would turn
    // "/etc/x" into "etc/x".
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QStringList parts;
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        // Refused wherever it stands, even in "a/../b", which would stay inside.
        if (part == QLatin1String(".."))
            return std::nullopt;
        parts << part;
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts;
}

std::optional<QString> linkTarget(const QByteArray& path) {
    std::array<char, PATH_MAX> buffer;
    const ssize_t length = ::readlink(path.constData(), buffer.data(), buffer.size());
    // readlink cuts a long target off without an error, so a result that fills the buffer may be
    // incomplete and is refused.
    if (length < 0 || size_t(length) >= buffer.size())
        return std::nullopt;
    return QFile::decodeName(QByteArray(buffer.data(), qsizetype(length)));
}

// Whether `target`, read from the folder `linkFolder` (components below `root`), stays inside `root`
// when followed as the kernel would: through every link the tree holds now, so a link to a folder
// ("s -> .") cannot carry a later ".." out of the tree. Names that do not exist yet are taken as written.
bool linkStaysInside(const QByteArray& root, QStringList linkFolder, const QString& target) {
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    // `linkFolder` is the place reached so far and `pending` what is still to walk. For a link in
    // a/b, the target "../../c" goes to a, to the root, then to c and is accepted; one more ".."
    // would find `linkFolder` empty and be refused.
    QStringList pending = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    int hops = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (linkFolder.isEmpty())
                return false;
            linkFolder.removeLast();
            continue;
        }
        linkFolder << part;
        const QByteArray path = root + '/' + QFile::encodeName(linkFolder.join(QLatin1Char('/')));
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            continue;
        const auto inner = linkTarget(path);
        // The hops count over the whole walk, so two links that lead to each other end in a
        // refusal after 40 instead of looping.
        if (!inner || inner->isEmpty() || inner->startsWith(QLatin1Char('/')) || ++hops > maxLinkHops)
            return false;
        // A target is read from the folder holding the link, so the link's own name comes off
        // before its parts go in front. With "s -> ." at the root, "s/../x" becomes "./../x", and
        // its ".." then finds the root and is refused.
        linkFolder.removeLast();
        pending = inner->split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
    }
    return true;
}

// Hands out the decompressed bytes in order and charges them to a bound set at construction. It
// owns the zlib handle, hence no copies. isOpen() must be checked before the first read, as the
// reading methods do not check it.
class GzipReader {
public:
    GzipReader(const QString& path, qint64 maxBytes)
        : m_file(gzopen(QFile::encodeName(path).constData(), "rb")), m_left(maxBytes) {}
    ~GzipReader() {
        if (m_file)
            gzclose(m_file);
    }
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    bool isOpen() const { return m_file != nullptr; }
    // Whether the last read failed because the stream holds more than the bound.
    bool exceeded() const { return m_exceeded; }

    // Exactly `length` bytes, or false at the end of the data, on a damaged stream or past the bound.
    bool read(char* into, qint64 length) {
        // The request is weighed whole before anything is decompressed: with 100 bytes left,
        // asking for 512 fails without reading.
        if (length > m_left) {
            m_exceeded = true;
            return false;
        }
        m_left -= length;
        while (length > 0) {
            // gzread takes an unsigned count and returns an int, so a large request goes in pieces
            // of at most 1 MiB.
            const unsigned chunk = unsigned(std::min<qint64>(length, 1 << 20));
            const int got = gzread(m_file, into, chunk);
            if (got <= 0)
                return false;
            into += got;
            length -= got;
        }
        return true;
    }

    // Skipped bytes are decompressed like others and count against the bound. A length of 0
    // succeeds without reading.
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
    // Bytes that may still be requested, lowered by the full request even when the read then
    // fails.
    qint64 m_left;
    bool m_exceeded = false;
};

// Member data fills whole blocks: 0 stays 0, 1 and 512 give 512, and 513 gives 1024.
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
        // The length counts the whole record, its own digits and the newline included. In "17
        // path=dir/file\n" the space is at 2, so the record text is the 13 bytes from offset 3,
        // and the next record starts at 17.
        const qsizetype length = data.mid(at, space - at).toLongLong(&ok);
        // A malformed record ends the reading without an error; what earlier records set is kept.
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

// Holds the destination in the file system's encoding and does the path work the writers share.
// The destination itself is neither made nor checked here.
class Extractor {
public:
    explicit Extractor(const QString& destination) : m_root(QFile::encodeName(destination)) {}

    const QByteArray& root() const { return m_root; }

    // Only joins, so the components must already have passed safeComponents.
    QByteArray absolute(const QStringList& parts) const {
        return m_root + '/' + QFile::encodeName(parts.join(QLatin1Char('/')));
    }

    // Makes the member's parent folders, refusing any that is a symbolic link or not a folder.
    std::expected<void, ArchiveUnpackFailure> prepareParents(const QStringList& parts, const QString& name) {
        QStringList walked;
        // Stops before the last component, which is the member itself: for a/b/c it makes a and
        // then a/b.
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            walked << parts[i];
            const QByteArray path = absolute(walked);
            struct stat info {};
            // lstat sees the link itself. With stat, a link to a folder would pass as a folder and
            // the member would land wherever it leads.
            if (::lstat(path.constData(), &info) == 0) {
                if (S_ISLNK(info.st_mode))
                    return unsafe(name);
                if (!S_ISDIR(info.st_mode))
                    return corrupt(QStringLiteral("%1 is not a folder").arg(walked.join(QLatin1Char('/'))));
                continue;
            }
            // A parent the archive has not listed gets this mode, less the umask; a later folder
            // entry for the same path sets its own in makeFolder.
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
        // Removes the name alone: a symbolic link goes without its target, and a file that has
        // another hard link keeps its contents there. Overwriting in place would change both.
        if (::unlink(path.constData()) != 0)
            return corrupt(systemError(name));
        return {};
    }

private:
    QByteArray m_root;
};

// Drops set-id and sticky bits and the write access of group and others: 04755 becomes 0755, and
// 0664 becomes 0644.
mode_t safeMode(qint64 mode) {
    return mode_t(mode) & 0755;
}

using Unpacked = std::expected<void, ArchiveUnpackFailure>;

// The parts of a path in the archive (the member's own, or the one a hard link names), its parent
// folders made; or why the member may not be unpacked.
std::expected<QStringList, ArchiveUnpackFailure> placeOf(Extractor& extractor, const QString& path,
                                                         const QString& member) {
    const auto parts = safeComponents(path);
    if (!parts)
        return unsafe(member);
    // For a hard link's target the failure still names the member, not the path that was refused.
    if (auto prepared = extractor.prepareParents(*parts, member); !prepared)
        return std::unexpected(prepared.error());
    return *parts;
}

// A read that stopped short: the bound, or the data ran out.
Failure stoppedShort(const GzipReader& reader) {
    if (reader.exceeded())
        return Failure(ArchiveUnpackFailure{Reason::tooLarge, {}});
    return corrupt(QStringLiteral("the archive ends early"));
}

// Whether `type` is that of a header that only describes the next member.
bool describesNextMember(char type) {
    // 'L' and 'K' are GNU tar's long name and long link; 'x' and 'g' are pax headers for the next
    // member and for the whole archive.
    return type == 'L' || type == 'K' || type == 'x' || type == 'g';
}

// Reads such a header's data into the long name or link the next member takes.
Unpacked readDescription(GzipReader& reader, char type, qint64 size, std::optional<QString>& longName,
                         std::optional<QString>& longLink) {
    // The data is held in memory, so it is capped at 1 MiB, which also keeps the casts to int
    // below lossless.
    if (size > 1 << 20)
        return corrupt(QStringLiteral("the archive is damaged"));
    QByteArray data(qsizetype(size), '\0');
    // Data and padding are consumed for 'g' as well, whose content goes unused, so that the stream
    // stands at the next header.
    if (!reader.read(data.data(), size) || !reader.skip(padded(size) - size))
        return stoppedShort(reader);
    if (type == 'L')
        longName = QString::fromUtf8(field(data.constData(), 0, int(data.size())));
    else if (type == 'K')
        longLink = QString::fromUtf8(field(data.constData(), 0, int(data.size())));
    else if (type == 'x')
        readPaxRecords(data, longName, longLink);
    return {};
}

// The member's name: its header's, under the ustar prefix, unless a description before it gave a long one.
QString memberName(const char* header, std::optional<QString>& longName) {
    QString name = QString::fromUtf8(field(header, 0, 100));
    const QByteArray prefix = field(header, 345, 155);
    // ustar splits a long path in two: prefix "a/b" and name "c.txt" give "a/b/c.txt".
    if (std::memcmp(header + 257, "ustar", 5) == 0 && !prefix.isEmpty())
        name = QString::fromUtf8(prefix) + QLatin1Char('/') + name;
    // Taking the value empties it, so the long name serves one member and does not stick to those
    // after it.
    if (longName)
        name = *std::exchange(longName, std::nullopt);
    return name;
}

// "./", which tar writes for the folder it was given, is the destination itself.
bool namesDestination(char type, const QString& name) {
    // True when the count of "." parts removed equals the count of all parts. Such a name has to
    // be caught before placeOf, because safeComponents refuses a name with no parts left.
    return type == '5' && !name.startsWith(QLatin1Char('/')) &&
           name.split(QLatin1Char('/'), Qt::SkipEmptyParts).removeAll(QStringLiteral(".")) ==
               name.split(QLatin1Char('/'), Qt::SkipEmptyParts).size();
}

// Streams the member into a new file in pieces of 64 KiB and leaves the reader at the next header.
// A failure partway leaves the partial file behind.
Unpacked writeFile(GzipReader& reader, Extractor& extractor, const QByteArray& path, const QString& name,
                   qint64 size, qint64 mode) {
    if (auto cleared = extractor.clear(path, name); !cleared)
        return std::unexpected(cleared.error());
    // clear has just freed the name, so O_EXCL can insist on a new file. The owner's read and
    // write bits are added whatever the archive says: mode 0444 ends as 0644.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          safeMode(mode) | S_IRUSR | S_IWUSR);
    if (fd < 0)
        return corrupt(systemError(name));
    std::array<char, 64 * 1024> buffer;
    qint64 left = size;
    bool written = true;
    while (left > 0 && written) {
        const qint64 chunk = std::min<qint64>(left, qint64(buffer.size()));
        if (!reader.read(buffer.data(), chunk)) {
            ::close(fd);
            return stoppedShort(reader);
        }
        written = writeAll(fd, std::span<const char>(buffer.data(), size_t(chunk)));
        left -= chunk;
    }
    // The create mode passed through the umask; the archive's own bits count.
    const bool finished = written && ::fchmod(fd, safeMode(mode) | S_IRUSR | S_IWUSR) == 0;
    // close stands first in the condition so that the descriptor is released even after a failed
    // write; its own failure counts too, as it can be the first report of lost data.
    if (::close(fd) != 0 || !finished)
        return corrupt(systemError(name));
    // Only the padding is left here: 324 bytes for a size of 700.
    if (!reader.skip(padded(size) - size))
        return stoppedShort(reader);
    return {};
}

// An existing folder is accepted, since prepareParents may have made it for an earlier member, and
// it takes this entry's mode. The owner keeps full access, so 0555 becomes 0755 and later members
// can be placed inside.
Unpacked makeFolder(GzipReader& reader, const QByteArray& path, const QString& name, qint64 size,
                    qint64 mode) {
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            return corrupt(QStringLiteral("%1 is already a file").arg(name));
    } else if (::mkdir(path.constData(), safeMode(mode) | S_IRWXU) != 0) {
        return corrupt(systemError(name));
    }
    ::chmod(path.constData(), safeMode(mode) | S_IRWXU);
    // None of the entry's data has been read, so it is skipped along with the padding.
    if (!reader.skip(padded(size)))
        return stoppedShort(reader);
    return {};
}

Unpacked makeSymbolicLink(Extractor& extractor, const QStringList& parts, const QByteArray& path,
                          const QString& name, const QString& linkName) {
    // The target is relative to the folder holding the link, hence the last component is dropped.
    // Judging comes before clear, so a refused link does not remove what an earlier member left.
    if (!linkStaysInside(extractor.root(), parts.mid(0, parts.size() - 1), linkName))
        return unsafe(name);
    if (auto cleared = extractor.clear(path, name); !cleared)
        return std::unexpected(cleared.error());
    if (::symlink(QFile::encodeName(linkName).constData(), path.constData()) != 0)
        return corrupt(systemError(name));
    return {};
}

// A hard link names another member of the archive, already unpacked as a plain file.
Unpacked makeHardLink(Extractor& extractor, const QByteArray& path, const QString& name,
                      const QString& linkName) {
    // The target's name passes the same checks as a member's own, so it can neither climb out nor
    // run through a symbolic link.
    const auto target = placeOf(extractor, linkName, name);
    if (!target)
        return std::unexpected(target.error());
    const QByteArray targetPath = extractor.absolute(*target);
    struct stat info {};
    // lstat makes a symbolic link fail the test even when it leads to a regular file.
    if (::lstat(targetPath.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return refused(Reason::hardLinkTarget, name);
    if (auto cleared = extractor.clear(path, name); !cleared)
        return std::unexpected(cleared.error());
    if (::link(targetPath.constData(), path.constData()) != 0)
        return corrupt(systemError(name));
    return {};
}

// The links made, judged again once the tree is whole: a link made later can change where an earlier one
// leads.
Unpacked linksStayInside(const Extractor& extractor, const QList<QStringList>& links) {
    // With "a -> b/.." made while b is missing, the walk ends at the root and passes. If "b -> ."
    // follows, the same target climbs above the root, and only this second look finds it.
    for (const QStringList& link : links) {
        const QByteArray path = extractor.absolute(link);
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            continue; // a later member took its place
        const auto target = linkTarget(path);
        if (!target || !linkStaysInside(extractor.root(), link.mid(0, link.size() - 1), *target))
            return unsafe(link.join(QLatin1Char('/')));
    }
    return {};
}

} // namespace

std::expected<void, ArchiveUnpackFailure> unpackTarGz(const QString& archivePath, const QString& destination,
                                                      ArchiveUnpackLimits limits) {
    GzipReader reader(archivePath, limits.maxExpandedBytes);
    if (!reader.isOpen())
        return corrupt(systemError(archivePath));
    Extractor extractor(destination);
    QList<QStringList> links;
    // Both wait here across loop turns, as an 'L' and a 'K' header may precede the same member.
    std::optional<QString> longName;
    std::optional<QString> longLink;
    std::array<char, blockSize> header{};
    bool sawEntry = false;
    while (true) {
        if (!reader.read(header.data(), blockSize))
            return stoppedShort(reader);
        // The first zero block ends the reading, and what follows it is not looked at. This comes
        // before the checksum, which a zero block would fail: its sum counts as 256 against a
        // stored 0.
        if (std::all_of(header.begin(), header.end(), [](char c) { return c == 0; }))
            break;
        if (!checksumMatches(header.data()))
            return corrupt(QStringLiteral("the archive is damaged"));
        const auto size = numericField(header.data(), 124, 12);
        const auto mode = numericField(header.data(), 100, 8);
        if (!size || !mode)
            return corrupt(QStringLiteral("the archive is damaged"));
        const char type = header[156];
        if (describesNextMember(type)) {
            if (auto read = readDescription(reader, type, *size, longName, longLink); !read)
                return read;
            continue;
        }

        const QString name = memberName(header.data(), longName);
        // Taken for members of other types too, so a long link before a plain file is dropped with
        // it instead of reaching a later link.
        const QString linkName = longLink ? *std::exchange(longLink, std::nullopt)
                                          : QString::fromUtf8(field(header.data(), 157, 100));
        if (namesDestination(type, name)) {
            if (!reader.skip(padded(*size)))
                return stoppedShort(reader);
            continue;
        }
        const auto parts = placeOf(extractor, name, name);
        if (!parts)
            return std::unexpected(parts.error());
        const QByteArray path = extractor.absolute(*parts);
        // Set after the destination's own entry was passed over, so an archive holding only "./"
        // counts as empty.
        sawEntry = true;

        Unpacked unpacked;
        switch (type) {
        // '0', the older NUL and the contiguous type '7' are all written as plain files.
        case '0':
        case '\0':
        case '7':
            unpacked = writeFile(reader, extractor, path, name, *size, *mode);
            break;
        case '5':
            unpacked = makeFolder(reader, path, name, *size, *mode);
            break;
        case '2':
            unpacked = makeSymbolicLink(extractor, *parts, path, name, linkName);
            // Only links that were really made are kept for the second judgement.
            if (unpacked)
                links << *parts;
            break;
        case '1':
            unpacked = makeHardLink(extractor, path, name, linkName);
            break;
        case '3':
        case '4':
            return refused(Reason::device, name, type);
        case '6':
            return refused(Reason::fifo, name, type);
        default:
            return refused(Reason::unsupportedKind, name, type);
        }
        if (!unpacked)
            return unpacked;
    }
    if (!sawEntry)
        return corrupt(QStringLiteral("the archive is empty"));
    // Runs when the whole tree is already on disk, so a failure here leaves a complete tree that
    // must not be used.
    return linksStayInside(extractor, links);
}

} // namespace corvane
