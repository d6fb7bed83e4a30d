#include "Platform/AppPaths.h"

#include "Platform/AtomicFile.h"
#include "Platform/Expected.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// HOME, else the user database's entry, else nothing: with HOME unset Qt answers "/", and every file
// would land at the root of the file system.
QString homeFolder() {
    if (!qEnvironmentVariableIsEmpty("HOME"))
        return QDir::homePath();
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir && *entry->pw_dir)
        return QDir::cleanPath(QFile::decodeName(entry->pw_dir));
    return {};
}

// Empty when the variable is unset and there is no home folder to fall back on.
QString xdgFolder(const char* variable, const QString& fallbackUnderHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    const QString home = homeFolder();
    return home.isEmpty() ? QString() : home + QLatin1Char('/') + fallbackUnderHome;
}

// `path` once it is a private folder (see makePrivateFolder).
std::expected<QString, QString> privateFolderAt(const QString& path) {
    return transform(makePrivateFolder(path), [&] { return path; });
}

} // namespace

// Both empty when there is no home folder at all, rather than a folder at the root of the file system.
QString configDirectory() {
    const QString base = xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
    return base.isEmpty() ? QString() : base + QStringLiteral("/Corvane");
}

QString settingsFilePath() {
    const QString folder = configDirectory();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/settings.json");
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
