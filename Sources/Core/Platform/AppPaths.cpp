#include "Platform/AppPaths.h"

#include "Platform/AtomicFile.h"
#include "Platform/Expected.h"
#include "Platform/FolderPrivacy.h"
#include "Platform/Logging.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <mutex>
#include <optional>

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

// Why the runtime folder may not hold private files, or nothing when it may; empty when the variable names
// none. The XDG rules make it the user's alone (owned by them, mode 0700), and so must every folder above
// it be: in one that others may write, or below one, they can rename what the program made there and put
// their own in its place, under the same path, between the program's check and the moment another program
// (an agent reading its settings) opens it.
std::optional<QString> runtimeFolderRefusal(const QString& runtime) {
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime))
        return QString();
    struct stat info {};
    if (::stat(QFile::encodeName(runtime).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder").arg(runtime);
    if (auto refused = folderPrivacyRefusal(runtime))
        return refused;
    if ((info.st_mode & 07777) != 0700)
        return QStringLiteral("%1 has mode %2, not 0700")
            .arg(runtime, QString::number(info.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')));
    return std::nullopt;
}

// Told once per folder and reason: the folder is asked for on every run.
void logRefusalOnce(const QString& refusal) {
    static std::mutex guard;
    static QSet<QString> told;
    {
        const std::lock_guard lock(guard);
        if (told.contains(refusal))
            return;
        told.insert(refusal);
    }
    qCWarning(lcPersistence).noquote() << "The runtime folder is not used for private files:" << refusal
                                       << "- using the cache folder instead";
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

QString userStateHome() {
    return xdgFolder("XDG_STATE_HOME", QStringLiteral(".local/state"));
}

std::expected<QString, QString> privateTemporaryDirectory(const QString& subfolder) {
    std::expected<QString, QString> base;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const std::optional<QString> refusal = runtimeFolderRefusal(runtime);
    if (!refusal) {
        base = privateFolderAt(QDir::cleanPath(runtime) + QStringLiteral("/Corvane"));
    } else {
        if (!refusal->isEmpty())
            logRefusalOnce(*refusal);
        const QString cache = xdgFolder("XDG_CACHE_HOME", QStringLiteral(".cache"));
        if (!QDir().mkpath(cache))
            return std::unexpected(QStringLiteral("Cannot create %1").arg(cache));
        if (auto refused = folderPrivacyRefusal(cache))
            return std::unexpected(*refused);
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
