#include "Platform/AppPaths.h"

#include "Platform/AtomicFile.h"
#include "Platform/Expected.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

QString xdgFolder(const char* variable, const QString& fallbackUnderHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + fallbackUnderHome;
}

// `path` once it is a private folder (see makePrivateFolder).
std::expected<QString, QString> privateFolderAt(const QString& path) {
    return transform(makePrivateFolder(path), [&] { return path; });
}

} // namespace

QString configDirectory() {
    return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/Corvane");
}

QString settingsFilePath() {
    return configDirectory() + QStringLiteral("/settings.json");
}

QString userDataHome() {
    return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

std::expected<QString, QString> privateTemporaryDirectory(const QString& subfolder) {
    std::expected<QString, QString> base;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat info {};
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) &&
        ::stat(QFile::encodeName(runtime).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::geteuid()) {
        base = privateFolderAt(QDir::cleanPath(runtime) + QStringLiteral("/Corvane"));
    } else {
        const QString cache = xdgFolder("XDG_CACHE_HOME", QStringLiteral(".cache"));
        if (!QDir().mkpath(cache))
            return std::unexpected(QStringLiteral("Cannot create %1").arg(cache));
        base = andThen(privateFolderAt(cache + QStringLiteral("/Corvane")), [](const QString& corvane) {
            return privateFolderAt(corvane + QStringLiteral("/tmp"));
        });
    }
    if (subfolder.isEmpty())
        return base;
    return andThen(std::move(base), [&](const QString& folder) -> std::expected<QString, QString> {
        if (subfolder.contains(QLatin1Char('/')) || subfolder == QLatin1String("..") ||
            subfolder == QLatin1String("."))
            return std::unexpected(QStringLiteral("Invalid folder name: %1").arg(subfolder));
        return privateFolderAt(folder + QLatin1Char('/') + subfolder);
    });
}

} // namespace corvane
