#pragma once

#include "Support/TestEnvironment.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <string>

namespace corvane::test {

// Runs `script` with bash in `directory` and returns what it printed; a failure fails the test.
QString runBash(const QString& script, const QString& directory);

// One call the spy git received, with what it saw of its surroundings.
struct GitSpyCall {
    QString workingDirectory;
    QString terminalPrompt; // GIT_TERMINAL_PROMPT, "unset" when absent
    QString optionalLocks;  // GIT_OPTIONAL_LOCKS, "unset" when absent
    QString standardInput;  // what fd 0 pointed at
    bool sessionLeader = false;
    QString controllingTerminal; // tty_nr of /proc/<pid>/stat; "0" is none
    std::string signalMasks;     // its ignored and blocked signals, as signalMasksIn gives them
    QStringList arguments;
};

// A test whose git is the spy: every call is recorded and then run by the real git. Commits and tags
// made through the service get a fixed identity, and no configuration of the machine applies.
class GitTest : public IsolatedTest {
protected:
    void SetUp() override;

    QList<GitSpyCall> spyCalls() const;
    void clearSpyCalls() const;
    // Makes the spy misbehave as its script describes ("hang", "stdout-then-fail", ...).
    void setSpyMode(const QByteArray& mode) { env.setVariable("GIT_SPY_MODE", mode); }

    // The fixture repository (see make-fixture-repository.sh) under a new folder; returns its work tree.
    QString makeFixtureRepository(const QString& mode = {});
    // An empty repository on main with one commit of `files` (path → content) in a new folder.
    QString makeRepository(const QString& name, const QList<std::pair<QString, QByteArray>>& files);
    static void writeFile(const QString& path, const QByteArray& content);

    QString realGit;
    QString spyLog;
};

} // namespace corvane::test
