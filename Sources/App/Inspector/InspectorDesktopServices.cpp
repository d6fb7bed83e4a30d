#include "Inspector/InspectorDesktopServices.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>

namespace corvane {

void SystemInspectorDesktopServices::open(const QList<QUrl>& files) {
    for (const auto& file : files)
        QDesktopServices::openUrl(file);
}

void SystemInspectorDesktopServices::reveal(const QList<QUrl>& files) {
    // Without a file manager that selects items, each file's folder is opened instead.
    for (const auto& file : files)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath()));
}

void SystemInspectorDesktopServices::copyText(const QString& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
}

} // namespace corvane
