#include "Inspector/InspectorDesktopServices.h"

#include "Kit/DesktopOpener.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>

namespace corvane {
namespace {

// Each file's folder, once: what is shown when no file manager selects the files themselves.
void openFolders(const QList<QUrl>& files) {
    QSet<QString> opened;
    for (const auto& file : files) {
        const QString folder = QFileInfo(file.toLocalFile()).absolutePath();
        if (!opened.contains(folder)) {
            opened.insert(folder);
            openWithDesktop(QUrl::fromLocalFile(folder));
        }
    }
}

} // namespace

void SystemInspectorDesktopServices::open(const QList<QUrl>& files) {
    for (const auto& file : files)
        openWithDesktop(file);
}

void SystemInspectorDesktopServices::reveal(const QList<QUrl>& files) {
    if (files.isEmpty())
        return;
    // The file manager selects the files together when it speaks the freedesktop interface; asked
    // without waiting, so a file manager that is slow to start never blocks the window.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolders(files);
        return;
    }
    QStringList uris;
    for (const auto& file : files)
        uris.append(file.toString(QUrl::FullyEncoded));
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [files](QDBusPendingCallWatcher* finished) {
                         if (finished->isError())
                             openFolders(files);
                         finished->deleteLater();
                     });
}

void SystemInspectorDesktopServices::copyText(const QString& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
}

} // namespace corvane
