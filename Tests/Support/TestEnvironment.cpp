#include "Support/TestEnvironment.h"

#include "Platform/UnreadableDataFiles.h"

#include <QByteArrayList>
#include <QDir>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {

// Removes `folder` and everything in it by the names' bytes. Qt reads names as text, and one that is not
// UTF-8 comes back as another name that no call can remove: QTemporaryDir would leave such an entry, and
// its folder, behind. A folder a test left without permissions is opened up first.
QByteArrayList folderEntries(const QByteArray& folder) {
    QByteArrayList names;
    if (DIR* listing = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(listing))
            if (const QByteArray name(entry->d_name); name != "." && name != "..")
                names.append(name);
        ::closedir(listing);
    }
    return names;
}

bool isFolder(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

void removeFolderTree(const QByteArray& folder) {
    ::chmod(folder.constData(), 0700);
    for (const QByteArray& name : folderEntries(folder)) {
        const QByteArray path = folder + '/' + name;
        if (isFolder(path))
            removeFolderTree(path);
        else
            ::unlink(path.constData());
    }
    ::rmdir(folder.constData());
}

QStringList systemProgramFolders() {
    return {QStringLiteral("/usr/local/sbin"), QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/sbin"),
            QStringLiteral("/usr/bin"),        QStringLiteral("/sbin"),          QStringLiteral("/bin")};
}

IsolatedEnvironment::IsolatedEnvironment() {
    // Without its own folder the test would point HOME at "/home" and write into real users' files.
    if (!m_dir.isValid())
        qFatal("Cannot create a temporary folder for the test: %s", qPrintable(m_dir.errorString()));
    const QString base = m_dir.path();
    const QByteArray home = QFile::encodeName(base + "/home");
    QDir().mkpath(base + "/home");
    QDir().mkpath(base + "/runtime");
    QFile::setPermissions(base + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setVariable("HOME", home);
    setVariable("XDG_CONFIG_HOME", home + "/.config");
    setVariable("XDG_DATA_HOME", home + "/.local/share");
    setVariable("XDG_CACHE_HOME", home + "/.cache");
    setVariable("XDG_STATE_HOME", home + "/.local/state");
    setVariable("XDG_RUNTIME_DIR", QFile::encodeName(base + "/runtime"));
    // Programs a test starts keep files of their own in the temporary folder (Claude's per-user folder):
    // inside the test's, they go with it.
    QDir().mkpath(base + "/tmp");
    setVariable("TMPDIR", QFile::encodeName(base + "/tmp"));
    // A test that wants a program of its own puts its folder in front of these.
    setVariable("PATH", QFile::encodeName(systemProgramFolders().join(QLatin1Char(':'))));
    // A zsh reads its start-up files from here before HOME: the runner's own would reach every test's shell.
    unsetVariable("ZDOTDIR");
    // The launcher runs the CorvaneCLI this names before any other: a user's points at their own copy.
    unsetVariable("CORVANE_CLI");
    // The agent look-up also searches the npm prefix these name, the user's.
    unsetVariable("NPM_CONFIG_PREFIX");
    unsetVariable("npm_config_prefix");
    // A prompt run may ask npm whether the Codex CLI is outdated: tests answer from the local cache
    // rather than reach the registry.
    setVariable("npm_config_offline", "true");
    // Files an earlier test set aside were in its own folder: no window of this one tells of them.
    (void)UnreadableDataFiles::shared().take();
}

IsolatedEnvironment::~IsolatedEnvironment() {
    QDir::setCurrent(m_workingFolder);
    removeFolderTree(QFile::encodeName(m_dir.path()));
    for (const auto& [name, value] : m_saved) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

QString IsolatedEnvironment::home() const {
    return m_dir.path() + "/home";
}

QString IsolatedEnvironment::dataDirectory() const {
    return home() + "/.local/share/Corvane";
}

QString IsolatedEnvironment::settingsFile() const {
    return home() + "/.config/Corvane/settings.json";
}

void IsolatedEnvironment::remember(const char* name) {
    if (m_saved.count(name))
        return;
    m_saved[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
}

void IsolatedEnvironment::setVariable(const char* name, const QByteArray& value) {
    remember(name);
    qputenv(name, value);
}

void IsolatedEnvironment::unsetVariable(const char* name) {
    remember(name);
    qunsetenv(name);
}

} // namespace corvane::test

namespace corvane::test {
int unixMode(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}
} // namespace corvane::test
