#pragma once

#include "Update/UpdateError.h"

#include <QString>
#include <expected>

namespace corvane {

// Where the running program is installed: `make install` puts it in <prefix>/bin beside a desktop entry
// in <prefix>/share/applications. That prefix is what an update replaces; a program run from its build
// folder has none.
struct InstalledLayout {
    QString prefix;
    // The program below the prefix ("bin/Corvane"), which the installer starts again.
    QString program;

    static inline const QString desktopEntry = QStringLiteral("share/applications/corvane.desktop");

    static std::expected<InstalledLayout, CorvaneUpdateError> of(const QString& executablePath);
};

} // namespace corvane
