#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane {

// A UTF-8 text file as the editor holds it: its lines joined by '\n', with what is needed to write an
// edit back in the file's own spelling. The editor turns every CR LF and lone CR into a plain line
// break, so without this a save would rewrite every line end of a Windows or mixed file.
class EditableText {
public:
    // Nothing when the bytes are not UTF-8.
    static std::optional<EditableText> decode(const QByteArray& bytes);

    // The text the editor shows: line breaks as '\n', no byte-order mark.
    const QString& text() const { return original; }

    // `edited` in the file's spelling: the byte-order mark when the file had one, the line ends of
    // unchanged lines as they were, lines changed in place keeping the end of the line they replace,
    // and new lines the end the file mostly uses. The final line end (or its lack) follows the text.
    QByteArray encode(const QString& edited) const;

private:
    enum LineEnd : char { lf = 0, crlf = 1, cr = 2 };
    static QString spelling(char end);

    QString original;
    QByteArray lineEnds; // one LineEnd per '\n' of `original`, in order
    char usualEnd = lf;
    bool byteOrderMark = false;
};

} // namespace corvane
