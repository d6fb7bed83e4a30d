#pragma once

#include "Git/BridgeGitFileChange.h"
#include "Git/FileStart.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane {

// An untracked file larger than this shows only its start.
inline constexpr qint64 kUntrackedDiffByteLimit = 240000;

// A file that is no text, where a view shows the file itself in place of a diff.
struct BinaryFile {
    QString path; // absolute
    qint64 size = 0;

    bool operator==(const BinaryFile&) const = default;
};

// One change's diff as a view shows it.
struct ChangeDiff {
    // Empty when there is nothing to show.
    QString text;
    // Set when the text holds only the start of an untracked file.
    std::optional<FileStart> start;
    // Set, with no text, for an untracked file that is no text.
    std::optional<BinaryFile> binary;
    // The text as git gave it (for an untracked file, as the file holds it), cut into the hunks handed
    // back to git: a file that is not UTF-8 reads as replacement characters in `text`.
    QByteArray bytes;

    bool operator==(const ChangeDiff&) const = default;
};

// The unified diff of one change, `root` being the folder its path is relative to: the work tree's top
// level (the snapshot's workTreeRoot), or a folder inside it, where git reads pathspecs from there.
// An untracked file gets a diff built from its content; a tracked one git's own diff of the side its
// preferred scope names, or both sides, staged first, when it names none. Blocks on git; run it on a
// background thread.
ChangeDiff loadChangeDiff(const QString& root, const BridgeGitFileChange& change);

// A new-file diff of an untracked file: of its first whole lines up to kUntrackedDiffByteLimit bytes when
// it is longer, bytes that are not UTF-8 read as replacement characters. Nothing for anything but a
// readable regular file; a file with a zero byte in what would be shown is no text, and comes back as
// that binary file.
ChangeDiff untrackedFileDiff(const QString& root, const QString& path);

} // namespace corvane
