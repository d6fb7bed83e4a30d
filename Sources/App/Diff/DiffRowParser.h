#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// One display row of a unified diff. Rows have no identity of their own: their place in the list is it.
struct BridgeNativeDiffRow {
    enum class Kind { fileHeader, meta, hunk, added, removed, context };

    Kind kind = Kind::meta;
    QString marker; // "", "@", "+", "-" or " "
    std::optional<QString> oldLine;
    std::optional<QString> newLine;
    QString content;
    // The patch of the hunk the row belongs to, in the bytes git gave, exactly as `git apply` gets it,
    // and its short label.
    std::optional<QByteArray> hunkPatch;
    std::optional<QString> hunkRangeText;

    bool operator==(const BridgeNativeDiffRow&) const = default;
};

struct HunkHeaderStarts {
    std::optional<qint64> oldStart;
    std::optional<qint64> newStart;
};

// The rows of `diff`, one per line: a line ends at a newline character or a CR LF pair, and the text's
// final line end adds no row. `bytes` is the diff as git gave it, `diff` its decoded text; each hunk's
// patch is cut from the bytes by splitHunkPatches, so what a button hands on keeps every byte, also of a
// file that is not UTF-8. When the two do not hold the same hunks no row carries a patch.
QList<BridgeNativeDiffRow> parseNativeDiffRows(const QString& diff, const QByteArray& bytes);
// A diff the program holds only as text: its bytes are its UTF-8.
QList<BridgeNativeDiffRow> parseNativeDiffRows(const QString& diff);

// One self-contained patch per hunk, in text order: its file's header lines, the "@@" line and the body.
// Lines are cut at line feeds only and nothing else is touched, so a carriage return at a line's end
// stays where git printed it and the patch still applies to a file with CR LF line ends.
QList<QByteArray> splitHunkPatches(const QByteArray& diff);

HunkHeaderStarts parseHunkHeader(const QString& line);

// "-12-16 / +12-18" for "@@ -12,5 +12,7 @@"; absent when the line holds no readable range.
std::optional<QString> hunkRangeText(const QString& line);

} // namespace corvane
