/*
 * Opens a URL through a detached xdg-open, and through Qt when startDetachedChild reports failure.
 */
#include "Kit/DesktopOpener.h"

#include "Process/ChildProcess.h"

#include <QDesktopServices>

namespace corvane {

void openWithDesktop(const QUrl& url) {
    // Local files go as plain paths, other URLs percent-encoded.
    const QString target = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
    if (!startDetachedChild(QStringLiteral("xdg-open"), {target}))
        QDesktopServices::openUrl(url);
}

} // namespace corvane
