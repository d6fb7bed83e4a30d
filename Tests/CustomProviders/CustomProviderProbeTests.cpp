/*
 * Tests how the way to call a custom provider is worked out: probeCandidates() turns help text
 * into guesses, and CustomProviderProbe tries them on real shell scripts. A probe reads the help,
 * pings the candidates in order, asks the program to describe itself by positional argument, flag
 * and standard input, and pings what the descriptions suggest if no guess worked. The runs go
 * through the fixture's executor, whose options hold the time limits and the environment. The
 * attempts keep the order of the runs but leave out the help run, and the tests index into them on
 * that basis.
 */
#include "CustomProviders/CustomProviderExecutor.h"
#include "CustomProviders/CustomProviderProbe.h"
#include "CustomProviders/KnownAdapterTemplates.h"
#include "Process/LoginShellEnvironment.h"
#include "Support/AwaitTask.h"
#include "Support/ProcessGroups.h"
#include "Support/TestEnvironment.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Preset = CustomProviderPreset;

// A candidate without a template still gets the separating space, hence the expected "printStdin "
// with a space at its end.
QStringList described(const QList<CustomProviderProbeCandidate>& candidates) {
    QStringList lines;
    for (const auto& candidate : candidates)
        lines.append(toString(candidate.preset) + QLatin1Char(' ') + candidate.argumentTemplate.join(' '));
    return lines;
}

TEST(ProbeCandidates, FollowTheHelpTextAndAlwaysEndWithStandardInput) {
    // Flags are found in any case and given in lower case, so --MESSAGE yields --message. A
    // positional prompt comes before the flags, and with no help text at all --prompt is the
    // guess.
    const struct {
        const char* help;
        QStringList expected;
    } cases[] = {
        {"Options:\n  --MESSAGE <text>\n  --ask <text>",
         {"printArg --message {{prompt}}", "printArg --ask {{prompt}}", "printStdin "}},
        {"usage: tool <prompt>", {"printPositional ", "printStdin "}},
        {"usage: tool [prompt] [--prompt text]",
         {"printPositional ", "printArg --prompt {{prompt}}", "printStdin "}},
        {"", {"printArg --prompt {{prompt}}", "printStdin "}},
    };
    for (const auto& testCase : cases) {
        // The blanks around the path must be gone from the candidates' command, and with a
        // default-constructed template set no candidate may carry an adapter spec.
        const auto candidates = probeCandidates(QStringLiteral("  /opt/tools/zork-agent  "), testCase.help,
                                                KnownAdapterTemplates());
        EXPECT_EQ(described(candidates), testCase.expected) << testCase.help;
        for (const auto& candidate : candidates) {
            EXPECT_EQ(candidate.command, "/opt/tools/zork-agent");
            EXPECT_FALSE(candidate.adapterSpec);
        }
    }
}

TEST(ProbeCandidates, AKnownTemplateConfirmedByTheHelpTextComesFirstWithItsDescription) {
    // The template's suffix becomes part of the command, so codex turns into codex exec --json.
    // The guesses drawn from the same help text still follow it.
    const auto candidates =
        probeCandidates("codex", "Usage: codex exec [PROMPT] --message", KnownAdapterTemplates::installed());
    ASSERT_FALSE(candidates.isEmpty());
    const auto& known = candidates.first();
    EXPECT_EQ(known.command, "codex exec --json");
    ASSERT_TRUE(known.adapterSpec);
    EXPECT_EQ(known.adapterSpec->commandSuffix, QStringList({"exec", "--json"}));
    EXPECT_EQ(known.adapterSpec->outputFormat, CustomProviderOutputFormat::codexJSONL);
    EXPECT_EQ(described(candidates.mid(1)),
              QStringList({"printPositional ", "printArg --message {{prompt}}", "printStdin "}));
}

const QString fixtures = testSourcePath(QStringLiteral("Fixtures/"));

class CustomProviderProbeTest : public IsolatedTest {
protected:
    // The limit applies to the help run and to each probe run alike.
    explicit CustomProviderProbeTest(quint64 limit = 40) {
        CustomProviderExecutor::Options options;
        options.templates = &templates;
        // Passed as a function, so that variables a test sets with env.setVariable() after this
        // constructor still reach the programs.
        options.launch.environment = [] { return currentProcessEnvironment(); };
        options.helpTimeoutSeconds = limit;
        options.probeTimeoutSeconds = limit;
        executor = std::make_unique<CustomProviderExecutor>(options);
    }

    // A provider program written for one test, in the test's own folder.
    QString program(const QString& name, const QByteArray& body) {
        const QString path = env.root() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        file.close();
        // Without the execute bit the script could not be started by its path.
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    // The 60 seconds cover the whole probe, not one run. If they pass, a default-constructed
    // result comes back, so a test has to check the status or the number of attempts before it
    // relies on the rest.
    CustomProviderProbeResult probe(const QString& command) {
        CustomProviderProbe prober(*executor);
        return awaitTask(prober.probe(QStringLiteral("Fake"), command, env.root()), std::chrono::seconds(60))
            .value_or(CustomProviderProbeResult());
    }

    static QStringList summaries(const QList<CustomProviderProbeAttempt>& attempts) {
        QStringList lines;
        for (const auto& attempt : attempts)
            lines.append(toString(attempt.preset) + (attempt.succeeded ? " ok: " : " failed: ") +
                         attempt.summary);
        return lines;
    }

    // Declared before `executor` so that it is destroyed after it: the executor's options point
    // here.
    KnownAdapterTemplates templates;
    std::unique_ptr<CustomProviderExecutor> executor;
};

TEST_F(CustomProviderProbeTest, AProgramThatReadsOnlyStandardInputIsFoundThereAndDescribedOnce) {
    const QString fake = fixtures + "stdin-only-provider.sh";
    const auto result = probe(fake);
    EXPECT_EQ(result.status, "ok");
    EXPECT_EQ(result.command, fake);
    EXPECT_EQ(result.detectedPreset, Preset::printStdin);
    EXPECT_TRUE(result.argumentTemplate.isEmpty());
    EXPECT_EQ(result.adapterSpec, std::nullopt);
    // Two pings, by --prompt and by standard input, and then three self-descriptions: positional,
    // flag and standard input.
    ASSERT_EQ(result.attempts.size(), 5);
    EXPECT_EQ(result.attempts[0].commandLine,
              fake + " '--prompt' 'Reply with exactly PING_OK and nothing else.'");
    EXPECT_EQ(result.attempts[1].commandLine, fake);
    // Echoing the prompt back echoes the schema's example, which reads as a positional description: one
    // of another prompt mode than the candidate that answered, so nothing is merged.
    EXPECT_EQ(summaries(result.attempts),
              QStringList({"printArg failed: unknown argument: --prompt", "printStdin ok: PING_OK",
                           "printPositional ok: self-describe produced Positional prompt",
                           "printArg failed: self-describe did not return a usable adapter spec",
                           "printStdin ok: self-describe produced Positional prompt"}));
}

TEST_F(CustomProviderProbeTest, AHelpTextListingMessageIsTriedFirst) {
    const auto result = probe(fixtures + "message-flag-provider.sh");
    EXPECT_EQ(result.status, "ok");
    EXPECT_EQ(result.detectedPreset, Preset::printArg);
    EXPECT_EQ(result.argumentTemplate, QStringList({"--message", "{{prompt}}"}));
    // Success on the very first attempt shows that the flag was taken from the help text and not
    // reached after other guesses.
    EXPECT_EQ(summaries(result.attempts).first(), "printArg ok: PING_OK");
}

TEST_F(CustomProviderProbeTest, ASelfDescriptionInAFenceGivesItsAdapterDescription) {
    const QString fake = fixtures + "fenced-self-description-provider.sh";
    // selfDescribe() records all its runs here but returns just the usable descriptions, so three
    // attempts stand against two candidates.
    QList<CustomProviderProbeAttempt> attempts;
    CustomProviderProbe prober(*executor);
    const auto described =
        awaitTask(prober.selfDescribe(QStringLiteral("Fenced"), fake, env.root(), attempts))
            .value_or(QList<CustomProviderProbeCandidate>());
    ASSERT_EQ(described.size(), 2) << "the positional and the flag run describe; standard input is not read";
    CustomProviderAdapterSpec expected;
    expected.commandSuffix = {"--quiet"};
    expected.promptMode = Preset::printPositional;
    expected.outputFormat = CustomProviderOutputFormat::plainText;
    expected.progressProtocol = CustomProviderProgressProtocol::none;
    expected.settingsCommands = {{"status", "Show status", "Show your status."}};
    // The suffix goes into the candidate's command and also stays in its adapter spec.
    EXPECT_EQ(described[0],
              (CustomProviderProbeCandidate{fake + " --quiet", Preset::printPositional, {}, expected}));
    EXPECT_EQ(summaries(attempts),
              QStringList({"printPositional ok: self-describe produced Positional prompt",
                           "printArg ok: self-describe produced Positional prompt",
                           "printStdin failed: self-describe did not return a usable adapter spec"}));
    // The display name passed to selfDescribe() is part of the prompt, which is quoted in the
    // command line.
    EXPECT_TRUE(attempts[0].commandLine.startsWith(
        fake + " 'You are being registered as a CLI provider named Fenced."));
}

TEST_F(CustomProviderProbeTest, ADescriptionFromAFailedRunBecomesTheCandidateThatWorks) {
    // Every ping fails noisily until the command carries the suffix its own description asks for.
    const QString fake = program("describes", R"sh(
input="$*$(cat)"
case "$input" in
*"registered as a CLI provider"*)
    printf 'Here you go:\n```json\n{"nonInteractive":{"commandSuffix":["--json"],"promptMode":"stdin",'
    printf '"outputFormat":"plainText"}}\n```\n' ;;
*PING_OK*) if [ "$1" = "--json" ]; then echo ping_ok; else printf 'x%.0s' $(seq 600); exit 1; fi ;;
*) exit 1 ;;
esac
)sh");
    const auto result = probe(fake);
    EXPECT_EQ(result.status, "ok");
    EXPECT_EQ(result.command, fake + " --json");
    EXPECT_EQ(result.detectedPreset, Preset::printStdin);
    ASSERT_TRUE(result.adapterSpec);
    EXPECT_EQ(result.adapterSpec->outputFormat, CustomProviderOutputFormat::plainText);
    ASSERT_EQ(result.attempts.size(), 6);
    // Of the 600 characters the first 500 are kept, followed by three dots.
    EXPECT_EQ(result.attempts[0].summary, QString(500, 'x') + "...");
    // From index 2 on come the three self-descriptions and then a ping of the command they led to.
    // An answer in lower case still counts.
    EXPECT_EQ(
        summaries(result.attempts.mid(2)),
        QStringList({"printPositional ok: self-describe produced Prompt on stdin",
                     "printArg ok: self-describe produced Prompt on stdin",
                     "printStdin ok: self-describe produced Prompt on stdin", "printStdin ok: ping_ok"}));
}

// A CLI past its usage limit tells it in its stream of events alone: each failed attempt names the limit
// rather than the stream's first line.
TEST_F(CustomProviderProbeTest, ACliThatTellsItsFailureInItsStreamIsReportedInItsWords) {
    const auto result = probe(program("limited", R"sh(
echo '{"type":"system","subtype":"init","session_id":"s1"}'
echo '{"type":"result","is_error":true,"result":"API Error: Request rejected (429) · You have hit your usage limit."}'
exit 1
)sh"));
    EXPECT_EQ(result.status, "failed");
    ASSERT_FALSE(result.attempts.isEmpty());
    // Self-description attempts are passed over, because their summary tells whether a usable spec
    // was found and not what the program printed.
    for (const auto& attempt : result.attempts) {
        if (!attempt.summary.startsWith("self-describe")) {
            EXPECT_EQ(attempt.summary, "API Error: Request rejected (429) · You have hit your usage limit.")
                << attempt.commandLine.toStdString();
        }
    }
}

TEST_F(CustomProviderProbeTest, SelfDescribedWordsAreDataNeverShell) {
    // Pasted unquoted into a shell line, these suffix words would read as two commands, the second
    // being touch pwned. Passed as arguments they merely reach the script, whose ping branch exits
    // with 1, so the probe fails and no file appears.
    const QString fake = program("hostile", R"sh(
case "$*$(cat)" in
*"registered as a CLI provider"*) echo '{"commandSuffix":["--json;touch","pwned"],"promptMode":"stdin"}' ;;
*) exit 1 ;;
esac
)sh");
    const auto result = probe(fake);
    EXPECT_EQ(result.status, "failed");
    // Two pings, three self-descriptions and one ping of the described candidate: three equal
    // descriptions lead to a single new run.
    ASSERT_EQ(result.attempts.size(), 6);
    EXPECT_EQ(result.attempts.last().commandLine, fake + " '--json;touch' pwned");
    EXPECT_FALSE(QFile::exists(env.root() + "/pwned"));
}

// The executor goes with its runtime, maybe while a probe's run goes on: the probe then ends as failed
// and starts no further run. Held in turn: the help run, a candidate's ping and a self-description.
TEST_F(CustomProviderProbeTest, AProbeWhoseExecutorGoesMidRunEndsAndStartsNoOtherRun) {
    const QString count = env.root() + "/runs";
    // The script counts its runs in a file, and the run whose number equals HOLD_RUN becomes a
    // sleep while the others fail. The count is written before the hold, so the test can tell from
    // it that the run has begun. With exec the sleep takes over the shell's process instead of
    // becoming its child.
    const QString fake = program("counted", "n=$(( $(cat '" + count.toUtf8() +
                                                "' 2>/dev/null || echo 0) + 1 ))\n"
                                                "echo $n > '" +
                                                count.toUtf8() +
                                                "'\n"
                                                "[ \"$n\" = \"$HOLD_RUN\" ] && exec sleep 30\nexit 1\n");
    // A file that does not exist yet counts as 0 runs.
    const auto runs = [&] {
        QFile file(count);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
    };
    // Copied because the loop destroys the executor and builds a new one from these options in
    // each round.
    const CustomProviderExecutor::Options options = executor->options();
    // Run 1 is the help run, 2 and 3 are the pings, and 4 is the first self-description.
    for (const int held : {1, 2, 4}) {
        SCOPED_TRACE(held);
        // Starts the numbering over; otherwise a number would no longer tell which kind of run is
        // held.
        QFile::remove(count);
        env.setVariable("HOLD_RUN", QByteArray::number(held));
        executor = std::make_unique<CustomProviderExecutor>(options);
        CustomProviderProbe prober(*executor);
        auto probing = prober.probe(QStringLiteral("Fake"), fake, env.root());
        // Waiting this way also processes events, which the probe needs to move on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return runs() == held; }, otherProcessWait));
        // Destroyed while the probe is still waiting for the held run; the task must then finish
        // instead of hanging.
        executor.reset();
        const auto result = awaitTask(std::move(probing), std::chrono::milliseconds(otherProcessWait));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->status, "failed");
        // A failed status does not rule out a late run, so the count is watched for another 200
        // ms.
        holdStill(runs, std::chrono::milliseconds(200));
        EXPECT_EQ(runs(), held);
    }
}

// With one second per run, the help run and the five attempts take about six seconds, far less
// than the 60 that probe() waits.
class CustomProviderProbeTimeLimitTest : public CustomProviderProbeTest {
protected:
    CustomProviderProbeTimeLimitTest() : CustomProviderProbeTest(1) {}
};

TEST_F(CustomProviderProbeTimeLimitTest, AProgramThatNeverAnswersFailsEveryRunAndLeavesNoChild) {
    const QString fake = fixtures + "sleeper-provider.sh";
    const QString groups = env.root() + "/sleeper-groups";
    // Set before the probe, since the script learns through its environment where to record its
    // process groups.
    env.setVariable("SLEEPER_GROUP_FILE", groups.toUtf8());
    const auto result = probe(fake);
    EXPECT_EQ(result.status, "failed");
    EXPECT_EQ(result.command, std::nullopt);
    ASSERT_EQ(result.attempts.size(), 5);
    for (const auto& attempt : result.attempts)
        EXPECT_EQ(attempt.summary, "Failed to start custom provider: Timed out after 1s.");
    EXPECT_FALSE(executor->probeProcess()->isSet());
    EXPECT_FALSE(executor->isRunning());
    // Each attempt ran in a group of its own; every one of them is empty.
    EXPECT_GE(recordedGroups(groups).size(), 5);
    // Killed processes can take a moment to disappear, so this polls instead of looking once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return recordedGroupsEnded(groups); }, otherProcessWait));
}

} // namespace
} // namespace corvane::test
