#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {

// How much of a file a view shows when it shows only the file's first bytes.
struct FileStart {
    qint64 shownBytes = 0;
    qint64 fileBytes = 0;
    // Whole lines shown; none when the shown bytes hold no line end.
    qint64 lines = 0;

    bool operator==(const FileStart&) const = default;
};

// Cuts `bytes`, the first bytes of a file of `fileBytes` bytes, after its last line end; with none, after
// its last whole UTF-8 character, so the cut never splits one. Tells what is left.
FileStart cutToFileStart(QByteArray& bytes, qint64 fileBytes);

// The note above such a view: that only the start is shown, and how much of the file that is.
QString fileStartNote(const FileStart& start);

} // namespace corvane
