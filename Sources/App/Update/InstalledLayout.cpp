/*
 * Finds the prefix an update may replace from an executable's path: the program must sit in a
 * folder named bin, with the desktop entry below that folder's parent.
 */
#include "Update/InstalledLayout.h"

#include <QDir>
#include <QFileInfo>

namespace corvane {

std::expected<InstalledLayout, CorvaneUpdateError> InstalledLayout::of(const QString& executablePath) {
    const QFileInfo program(executablePath);
    const QDir folder = program.absoluteDir();
    const QString folderPath = folder.absolutePath();
    QDir prefix = folder;
    // The order matters: cdUp moves prefix itself, so the entry is looked for one level above bin.
    // /opt/x/bin/Corvane gives the prefix /opt/x and the program bin/Corvane.
    if (folder.dirName() != QLatin1String("bin") || !prefix.cdUp() ||
        !QFileInfo(prefix.filePath(desktopEntry)).isFile())
        return std::unexpected(CorvaneUpdateError::of(CorvaneUpdateError::Kind::notInstalled, folderPath));
    return InstalledLayout{prefix.absolutePath(), QStringLiteral("bin/") + program.fileName()};
}

} // namespace corvane
