#pragma once

#include <QString>
#include <expected>

namespace corvane {

struct ArchiveUnpackFailure {
    // True when a member was refused (it would land outside the folder, or is a device), false when the
    // archive could not be read or a file not written.
    bool unsafeMember = false;
    // The refused member's name, or the reason the unpacking stopped.
    QString detail;
};

// Unpacks the gzip-compressed tar archive at `archivePath` into the existing folder `destination`.
// Only folders, regular files, and links whose target stays inside the folder are made; a member with
// an absolute name, a ".." component, a path through a symbolic link, a link that leaves the folder,
// or a device or pipe stops the unpacking. Modes keep their permission bits, without set-id bits and
// without write access for others.
std::expected<void, ArchiveUnpackFailure> unpackTarGz(const QString& archivePath, const QString& destination);

} // namespace corvane
