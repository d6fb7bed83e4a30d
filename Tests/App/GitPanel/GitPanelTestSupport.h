#pragma once

#include "Git/BridgeGitRepositorySnapshot.h"
#include "Support/TestEnvironment.h"

#include <QString>

namespace corvane::test {

// Runs `script` with bash in `directory` under a fixed git identity, with no configuration of the machine;
// a failure fails the test. Returns what the script printed.
QString runGitScript(const QString& script, const QString& directory);

// The git service's reading of `directory`, as the inspector hands it to the views.
BridgeGitRepositorySnapshot readSnapshot(const QString& directory, qint64 commitLimit = 120);

// A test with a folder for its repositories.
class GitPanelTest : public IsolatedTest {
protected:
    // The git service runs git with this process's environment: the same fixed identity, no machine config.
    void SetUp() override;
    // A new folder under the test's root holding a repository on main with one commit of "README".
    QString makeRepository(const QString& name);
    QString folder(const QString& name) const;
};

} // namespace corvane::test
