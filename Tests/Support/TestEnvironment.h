#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace corvane::test {

// The folders a test finds programs in: the system's. The user's own (~/.local/bin, an npm prefix) hold
// their agent programs, whose answers would stand in for the fakes a test puts first on PATH, or for
// none at all where a test expects an agent to be missing.
QStringList systemProgramFolders();

// The names in `folder` as bytes, whether or not they are UTF-8; empty when it cannot be read.
QByteArrayList folderEntries(const QByteArray& folder);
// Whether `path` is a folder itself, not a link to one.
bool isFolder(const QByteArray& path);
// Removes `folder` and everything in it by the names' bytes, opening up folders left without permissions.
void removeFolderTree(const QByteArray& folder);

// Gives a test its own HOME, XDG and temporary folders inside a temporary directory, and a PATH of the
// system's folders alone, and puts the previous values back afterwards, so nothing the code under test
// writes reaches the real user's files and no program of theirs answers in the test: not one on their
// PATH, nor what `make install` put in their ~/.local, nor the CorvaneCLI that their CORVANE_CLI names.
class IsolatedEnvironment {
public:
    IsolatedEnvironment();
    ~IsolatedEnvironment();
    IsolatedEnvironment(const IsolatedEnvironment&) = delete;
    IsolatedEnvironment& operator=(const IsolatedEnvironment&) = delete;

    QString root() const { return m_dir.path(); }
    QString home() const;
    QString dataDirectory() const; // $XDG_DATA_HOME/Corvane
    QString settingsFile() const;  // $XDG_CONFIG_HOME/Corvane/settings.json
    // Sets an environment variable for the rest of the test; the old value comes back at the end.
    void setVariable(const char* name, const QByteArray& value);
    void unsetVariable(const char* name);

private:
    void remember(const char* name);

    QTemporaryDir m_dir;
    // A test may change the working folder into its own; it comes back before that folder is removed.
    QString m_workingFolder = QDir::currentPath();
    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

// A gtest fixture that isolates every test.
class IsolatedTest : public ::testing::Test {
protected:
    IsolatedEnvironment env;
};

} // namespace corvane::test

namespace corvane::test {
// The permission bits of a file or folder as `ls -l` shows them (0600, 0755, ...); -1 when missing.
int unixMode(const QString& path);
} // namespace corvane::test
