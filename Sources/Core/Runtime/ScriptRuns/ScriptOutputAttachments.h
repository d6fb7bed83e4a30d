#pragma once

#include "Vocabulary/BridgeSurfaceAttachment.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace corvane {

// A script asks for a file to go with its reply by printing a line that starts with one of these,
// followed by the file's path. Compared exactly, in this order.
const QStringList& customCommandAttachmentPrefixes();

// A directive that was recognised but not honoured, and why.
struct CustomCommandAttachmentNote {
    QString text;

    bool operator==(const CustomCommandAttachmentNote&) const = default;
};

using CustomCommandAttachmentDirective = std::variant<BridgeSurfaceAttachment, CustomCommandAttachmentNote>;

// What one line asks for, or none when it is ordinary output. Only a regular file inside
// `baseDirectory` (the project folder), after symbolic links are resolved, becomes an attachment:
// a script's output is not trusted to pick what leaves the machine.
std::optional<CustomCommandAttachmentDirective>
parseCustomCommandAttachmentDirective(const QString& line, const QString& baseDirectory);

// What the scans of one run share, so that both output streams attach a file once.
struct CustomCommandAttachmentScan {
    QSet<QString> seenPaths;
    QStringList notes; // in the order they were made
};

struct CustomCommandOutputWithoutDirectives {
    QString text; // the output with every directive line removed
    QList<BridgeSurfaceAttachment> attachments;
};

// Removes the directive lines of `text` (lines end at LF, CR LF included), collects the files they name
// and adds a note to `scan` for each directive that is not honoured.
CustomCommandOutputWithoutDirectives extractCustomCommandAttachments(const QString& text,
                                                                     const QString& baseDirectory,
                                                                     CustomCommandAttachmentScan& scan);

} // namespace corvane
