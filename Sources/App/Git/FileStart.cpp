#include "Git/FileStart.h"

#include "Localization/LocalizedText.h"

#include <QLocale>

namespace corvane {
namespace {

// The length of the UTF-8 sequence a lead byte opens; 1 for anything else, which the decoder replaces.
int sequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2)
        return 2;
    return 1;
}

} // namespace

FileStart cutToFileStart(QByteArray& bytes, qint64 fileBytes) {
    if (const qsizetype lastLineEnd = bytes.lastIndexOf('\n'); lastLineEnd >= 0) {
        bytes.truncate(lastLineEnd + 1);
    } else {
        // A character cut in two would show as a replacement character the file does not hold.
        qsizetype lead = bytes.size() - 1;
        while (lead > 0 && bytes.size() - lead < 4 &&
               (static_cast<unsigned char>(bytes[lead]) & 0xC0) == 0x80)
            --lead;
        if (lead >= 0 && lead + sequenceLength(static_cast<unsigned char>(bytes[lead])) > bytes.size())
            bytes.truncate(lead);
    }
    return {bytes.size(), fileBytes, bytes.count('\n')};
}

QString fileStartNote(const FileStart& start) {
    const QLocale locale;
    const QString shown = locale.formattedDataSize(start.shownBytes);
    const QString whole = locale.formattedDataSize(start.fileBytes);
    // A start without a line end is a part of the first line: "its first 0 lines" would say nothing is
    // shown.
    if (start.lines == 0)
        return localizedText(QStringLiteral("inspector.files.preview.partialLine"), QStringLiteral("App"),
                             {shown, whole});
    return localizedCountText(QStringLiteral("inspector.files.preview.partial"), start.lines,
                              {locale.toString(start.lines), shown, whole});
}

} // namespace corvane
