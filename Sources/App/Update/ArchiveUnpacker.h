#pragma once

#include <QString>
#include <expected>
#include <limits>

namespace corvane {

struct ArchiveUnpackFailure {
    enum class Reason {
        // The archive could not be read or a file not written; `detail` says why.
        unreadable,
        // A member whose name, or a link whose target, would land outside the folder.
        outsideFolder,
        // A character or block device.
        device,
        // A FIFO (named pipe).
        fifo,
        // A hard link to something that is not a plain file unpacked before it.
        hardLinkTarget,
        // A member of a kind this reader does not make (contiguous files aside); `typeFlag` holds its tar
        // type.
        unsupportedKind,
        // The data grew past the bound given to the unpacker.
        tooLarge,
    };

    Reason reason = Reason::unreadable;
    // The refused member's name, or why the unpacking stopped.
    QString detail;
    char typeFlag = 0;

    // A member was refused, as opposed to an archive that could not be read.
    bool refusedMember() const { return reason != Reason::unreadable && reason != Reason::tooLarge; }
};

struct ArchiveUnpackLimits {
    // The most bytes the decompressed stream may hold, headers and padding included: what the unpacking
    // may cost in disk space and time.
    qint64 maxExpandedBytes = std::numeric_limits<qint64>::max();
};

// Unpacks the gzip-compressed tar archive at `archivePath` into the existing folder `destination`.
// Only folders, regular files, and links whose target stays inside the folder are made; a member with
// an absolute name, a ".." component, a path through a symbolic link, a link that leaves the folder
// (judged by where it resolves through the links in the finished tree, not by its text alone), or a
// device or pipe stops the unpacking. Modes keep their permission bits, without set-id bits and without
// write access for others.
std::expected<void, ArchiveUnpackFailure> unpackTarGz(const QString& archivePath, const QString& destination,
                                                      ArchiveUnpackLimits limits = {});

} // namespace corvane
