#pragma once

#include "Kit/CorvaneTheme.h"
#include "Update/UpdateStatus.h"

#include <QString>

namespace corvane {

// The update status as the windows word it: the status line (settings window, progress sheet), the
// progress sheet's detail line, and their tints.
struct UpdateStatusTexts {
    static QString statusLine(const CorvaneUpdateStatus& status);
    static QString detailLine(const CorvaneUpdateStatus& status);
    // Busy statuses in the warning colour, a failure in danger, an offer accented, the rest muted.
    static CorvaneTheme::Colour tint(const CorvaneUpdateStatus& status);
    // The share of a download with a known total of at least one byte, clamped to 0…1.
    static std::optional<double> fraction(const CorvaneUpdateDownloadProgress& progress);
    static QString byteCount(qint64 bytes);
    static QString percent(double fraction);
    // "dev" stands in for a build without a version.
    static QString versionOf(const CorvaneUpdateManifest& manifest);
};

} // namespace corvane
