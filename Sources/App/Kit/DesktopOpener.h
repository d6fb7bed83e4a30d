#pragma once

#include <QUrl>

namespace corvane {

// Hands `url` (a file, a folder, a web or mail address) to the desktop's opener, xdg-open, started as
// every child of ours is, so what the window ignores for its own sake never reaches the program the
// desktop picks. Qt's own opener, which cannot be told so, serves only where xdg-open is missing.
void openWithDesktop(const QUrl& url);

} // namespace corvane
