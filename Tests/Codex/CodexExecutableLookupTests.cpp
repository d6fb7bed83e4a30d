#include "Codex/CodexExecutableLookup.h"
#include "Codex/CodexSettings.h"
#include "Process/ProcessTestSupport.h"
#include "Support/TestEnvironment.h"

#include "Platform/InMemorySettingsStore.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::IsolatedTest;

class CodexExecutableLookupTest : public IsolatedTest {
protected:
    void SetUp() override {
        bin = env.root() + "/bin";
        // Only our fixture folder and the system's basic tools are searched.
        env.setVariable("PATH", (bin + ":/usr/bin:/bin").toUtf8());
        env.unsetVariable("NPM_CONFIG_PREFIX");
        previousDirectory = QDir::currentPath();
    }
    void TearDown() override { QDir::setCurrent(previousDirectory); }
    QString bin;
    QString previousDirectory;
};

TEST_F(CodexExecutableLookupTest, ConfiguredPathTable) {
    const QString codex = test::writeScript(env.root() + "/configured", "codex", "exit 0\n");
    QFile(env.root() + "/not-executable").open(QIODevice::WriteOnly);
    QDir::setCurrent(env.root());
    struct Case {
        QString value;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {"   ", std::nullopt},
        {env.root() + "/not-executable", std::nullopt},
        {"~/configured/codex", std::nullopt}, // the tilde is not expanded
        {" " + codex + "\n/second/line\n", codex},
        {"configured/codex", codex},
    };
    for (const auto& c : cases)
        EXPECT_EQ(configuredCodexExecutablePath(c.value), c.expected) << qPrintable(c.value);

    InMemorySettingsStore settings;
    CodexSettings::executablePath.write(settings, codex);
    EXPECT_EQ(configuredCodexExecutablePath(settings), codex);
}

TEST_F(CodexExecutableLookupTest, LookupOrder) {
    // Nothing anywhere: not installed.
    EXPECT_EQ(resolveCodexExecutablePath(QString()), std::nullopt);

    // A user install under ~/.local/bin is one of the known places.
    const QString local = test::writeScript(env.home() + "/.local/bin", "codex", "exit 0\n");
    EXPECT_EQ(resolveCodexExecutablePath(QString()), local);

    // The search path comes before the known places, and the configured path before both.
    const QString onPath = test::writeScript(bin, "codex", "exit 0\n");
    EXPECT_EQ(resolveCodexExecutablePath(QString()), onPath);
    const QString configured = test::writeScript(env.root() + "/configured", "codex", "exit 0\n");
    EXPECT_EQ(resolveCodexExecutablePath(configured), configured);
    EXPECT_EQ(resolveCodexExecutablePath(env.root() + "/missing"), onPath);
}

TEST_F(CodexExecutableLookupTest, NpmPrefixIsAKnownPlace) {
    const QString prefix = env.root() + "/npm-prefix";
    const QString codex = test::writeScript(prefix + "/bin", "codex", "exit 0\n");
    env.setVariable("NPM_CONFIG_PREFIX", prefix.toUtf8());
    EXPECT_EQ(knownCodexExecutablePath(), codex);
}
