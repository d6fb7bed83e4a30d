#include "Codex/CodexCLIStatusModel.h"
#include "Codex/CodexUpdateProbe.h"
#include "Process/ProcessTestSupport.h"
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::awaitTask;
using corvane::test::IsolatedTest;
using namespace std::chrono_literals;

using Status = CodexCLIStatusModel::Status;

class CodexCLITest : public IsolatedTest {
protected:
    void SetUp() override {
        bin = env.root() + "/bin";
        QDir().mkpath(bin);
        env.setVariable("PATH", (bin + ":/usr/bin:/bin").toUtf8());
        env.unsetVariable("NPM_CONFIG_PREFIX");
    }
    QString fakeCodex(const QByteArray& body) { return test::writeScript(bin, "codex", body); }
    QString bin;
};

TEST_F(CodexCLITest, DetectStatusReadsTheFirstNonEmptyVersionLine) {
    EXPECT_EQ(CodexCLIStatusModel::detectStatus({}), Status(CodexCLIStatusModel::NotInstalled{}));
    struct Case {
        const char* body;
        std::optional<QString> version;
    };
    const std::vector<Case> cases{
        {"printf '\\n  codex-cli 0.42.0  \\nmore\\n'\n", "codex-cli 0.42.0"},
        {"echo 'codex-cli 1.0'\nexit 2\n", "codex-cli 1.0"},
        {"exit 0\n", std::nullopt},
    };
    for (const auto& c : cases) {
        const QString path = fakeCodex(c.body);
        EXPECT_EQ(CodexCLIStatusModel::detectStatus({}),
                  Status(CodexCLIStatusModel::Installed{path, c.version}))
            << c.body;
    }
}

TEST_F(CodexCLITest, RefreshPublishesCheckingThenTheOutcome) {
    CodexCLIStatusModel model;
    EXPECT_EQ(model.status(), Status(CodexCLIStatusModel::Idle{}));
    std::vector<Status> seen;
    QObject::connect(&model, &CodexCLIStatusModel::statusChanged, [&] { seen.push_back(model.status()); });
    model.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, 30000));
    EXPECT_EQ(seen[0], Status(CodexCLIStatusModel::Checking{}));
    EXPECT_EQ(seen[1], Status(CodexCLIStatusModel::NotInstalled{}));

    const QString path = fakeCodex("echo 'codex-cli 9.9.9'\n");
    model.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 4; }, 30000));
    EXPECT_EQ(seen[3], Status(CodexCLIStatusModel::Installed{path, QString("codex-cli 9.9.9")}));
}

TEST_F(CodexCLITest, ProbeFindsNothingWithoutCodexOrPackageManagers) {
    // The fake npm shadows any real one: tests never ask a registry. It reports nothing outdated.
    const QString npmLog = env.root() + "/npm.log";
    test::writeScript(bin, "npm", "echo \"$@\" >> '" + npmLog.toUtf8() + "'\necho '{}'\n");
    CodexUpdateProbe probe;
    auto finding = awaitTask(probe.checkForUpdate());
    ASSERT_TRUE(finding.has_value());
    EXPECT_FALSE(finding->has_value());
    EXPECT_FALSE(QFile::exists(npmLog)) << "no package manager is asked when Codex is not installed";

    fakeCodex("exit 0\n");
    finding = awaitTask(probe.checkForUpdate());
    ASSERT_TRUE(finding.has_value());
    EXPECT_FALSE(finding->has_value());
    EXPECT_TRUE(QFile::exists(npmLog));
}

TEST_F(CodexCLITest, ProbeReportsNpmAndHomebrewUpdates) {
    fakeCodex("exit 0\n");
    // npm names the package in its outdated report (and exits 1, as it does when something is outdated).
    test::writeScript(
        bin, "npm",
        "[ \"$1\" = outdated ] || exit 9\n"
        "printf '{\"@openai/codex\":{\"current\":\"0.1.0\",\"latest\":\"0.2.0\",\"pad\":\"%s\"}}\\n' "
        "\"$NPM_PAD\"\nexit 1\n");
    CodexUpdateProbe probe;
    auto finding = awaitTask(probe.checkForUpdate());
    ASSERT_TRUE(finding && *finding);
    EXPECT_EQ((*finding)->method, CodexUpdateMethod::npm);
    EXPECT_TRUE((*finding)->detail.startsWith("{\"@openai/codex\":{\"current\":\"0.1.0\""));

    env.setVariable("NPM_PAD", QByteArray(700, 'x'));
    finding = awaitTask(probe.checkNpm());
    ASSERT_TRUE(finding && *finding);
    EXPECT_TRUE((*finding)->detail.endsWith("\n...(truncated)"));
    EXPECT_EQ((*finding)->detail.size(), 600 + QString("\n...(truncated)").size());

    // Homebrew comes first when codex is its formula; the formula name may be in capitals.
    test::writeScript(
        bin, "brew",
        "case \"$1\" in list) exit 0;; outdated) echo 'CODEX (0.1.0) < 0.2.0';; *) exit 9;; esac\n");
    finding = awaitTask(probe.checkForUpdate());
    ASSERT_TRUE(finding && *finding);
    EXPECT_EQ(**finding, (CodexUpdateFinding{CodexUpdateMethod::brew, "CODEX (0.1.0) < 0.2.0"}));
}

TEST_F(CodexCLITest, UpdateMessages) {
    test::writeScript(bin, "npm",
                      "[ \"$1\" = install ] || exit 9\nprintf \"$NPM_ERR\" >&2\nexit $NPM_STATUS\n");
    CodexUpdateProbe probe;
    struct Case {
        QByteArray status;
        QByteArray err;
        QString expected;
    };
    const std::vector<Case> cases{
        {"1", "\\033[31mnpm ERR! EACCES\\033[0m\\n", "Codex CLI update failed (1).\n\nnpm ERR! EACCES"},
        {"0", "", "Codex CLI update finished.\n\n(no output)"},
    };
    for (const auto& c : cases) {
        env.setVariable("NPM_STATUS", c.status);
        env.setVariable("NPM_ERR", c.err);
        EXPECT_EQ(awaitTask(probe.runUpdate(CodexUpdateMethod::npm)), c.expected);
    }

    // A second update while one runs is refused with the runner's text.
    test::writeScript(bin, "npm", "sleep 0.5\n");
    auto first = probe.runUpdate(CodexUpdateMethod::npm);
    EXPECT_EQ(awaitTask(probe.runUpdate(CodexUpdateMethod::npm)),
              "Failed to run Codex CLI update: Another shell command is already running.");
    EXPECT_EQ(awaitTask(std::move(first)), "Codex CLI update finished.\n\n(no output)");
}

// The probe's owner goes with a runtime, which a closed window takes down while a step still runs. Each
// step is held in turn until the probe is gone: the check then ends without a finding and starts nothing
// more. The login shell's startup file logs every command the runner starts and holds the one that
// begins with HOLD_STEP; the lookup is held by a `which` that waits the same way.
TEST_F(CodexCLITest, AProbeWhoseOwnerGoesMidStepEndsWithoutAFindingAndStartsNothingMore) {
    fakeCodex("exit 0\n");
    // Homebrew has the formula and nothing newer, so npm is asked as well.
    test::writeScript(bin, "brew", "[ \"$1\" = list ] || [ \"$1\" = outdated ] || exit 9\n");
    test::writeScript(bin, "npm", "exit 0\n");
    const QByteArray home = qgetenv("HOME");
    const QString held = home + "/held";
    const QString release = home + "/release";
    const QString started = home + "/started";
    const QByteArray hold = "  print -r -- \"$HOLD_STEP\" >> '" + held.toUtf8() + "'\n  while [ ! -e '" +
                            release.toUtf8() + "' ]; do sleep 0.05; done\n";
    test::writeScript(bin, "which",
                      "if [ \"$HOLD_STEP\" = lookup ]; then\n" + hold + "fi\nexec /usr/bin/which \"$@\"\n");
    QFile zshenv(home + "/.zshenv");
    ASSERT_TRUE(zshenv.open(QIODevice::WriteOnly));
    zshenv.write("print -r -- \"$ZSH_EXECUTION_STRING\" >> '" + started.toUtf8() +
                 "'\nif [[ -n $HOLD_STEP && $ZSH_EXECUTION_STRING == ${HOLD_STEP}* ]]; then\n" + hold +
                 "fi\n");
    zshenv.close();
    env.unsetVariable("ZDOTDIR");
    const auto lines = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                   : QStringList();
    };

    struct Step {
        const char* hold;
        // The commands started before and with the held one.
        QStringList started;
    };
    const QString brewPresent = "command -v brew >/dev/null 2>&1";
    const QString brewList = "brew list --formula codex >/dev/null 2>&1";
    const QString brewOutdated = "brew outdated --formula codex";
    const QString npmPresent = "command -v npm >/dev/null 2>&1";
    const QString npmOutdated = "npm outdated -g @openai/codex --json";
    const std::vector<Step> steps{
        {"lookup", {}},
        {"command -v brew", {brewPresent}},
        {"brew list", {brewPresent, brewList}},
        {"brew outdated", {brewPresent, brewList, brewOutdated}},
        {"command -v npm", {brewPresent, brewList, brewOutdated, npmPresent}},
        {"npm outdated", {brewPresent, brewList, brewOutdated, npmPresent, npmOutdated}},
        {"npm install", {"npm install -g @openai/codex@latest"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.hold);
        for (const QString& file : {held, release, started})
            QFile::remove(file);
        env.setVariable("HOLD_STEP", step.hold);
        auto probe = std::make_unique<CodexUpdateProbe>();
        const bool update = QByteArray(step.hold) == "npm install";
        std::optional<QCoro::Task<std::optional<CodexUpdateFinding>>> check;
        std::optional<QCoro::Task<QString>> install;
        if (update)
            install.emplace(probe->runUpdate(CodexUpdateMethod::npm));
        else
            check.emplace(probe->checkForUpdate());
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(held); }, corvane::test::otherProcessWait));
        probe.reset();
        // The lookup's thread must end by itself; a held shell step was stopped with its runner.
        QFile releasing(release);
        ASSERT_TRUE(releasing.open(QIODevice::WriteOnly));
        if (update) {
            EXPECT_TRUE(
                awaitTask(std::move(*install), std::chrono::milliseconds(corvane::test::otherProcessWait))
                    .has_value());
        } else {
            const auto finding =
                awaitTask(std::move(*check), std::chrono::milliseconds(corvane::test::otherProcessWait));
            ASSERT_TRUE(finding.has_value());
            EXPECT_FALSE(finding->has_value());
        }
        // Whatever was still on its way arrives within the quiet spell.
        corvane::test::holdStill([&] { return lines(started); }, 200ms);
        EXPECT_EQ(lines(started), step.started);
    }
}
