/*
 * Drives the chat commands /usage, /md_preview and /update through the shared command fixture and
 * compares the reply text, and where it matters the keyboard, toast and presentation. A test
 * registers its feature with use(), fills the chat context or the stubbed update service, then
 * calls send() for a typed command or tap() for a button's callback data. The token lines are also
 * checked directly on UsageFeature, with no chat in between.
 */
#include "ChatCommandTestSupport.h"

#include "Commands/AppUpdateFeature.h"
#include "Commands/BuildStamp.h"
#include "Commands/MarkdownPreviewFeature.h"
#include "Commands/UsageFeature.h"

namespace corvane::test {
namespace {

class UsageTest : public ChatCommandTest {
protected:
    UsageTest() { use(std::make_shared<UsageFeature>()); }
};

TEST_F(UsageTest, ANewChatHasNoUsageYet) {
    const auto output = send(QStringLiteral("/usage"));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->message.text,
              QStringLiteral("No Codex usage recorded for this chat yet. Send a prompt first."));
    EXPECT_FALSE(output->message.keyboard);
    EXPECT_TRUE(output->sideEffects.isEmpty());
}

TEST_F(UsageTest, ShowsTheSnapshotOfThisChat) {
    LastUsageSnapshot snapshot;
    snapshot.projectName = QStringLiteral("Corvane");
    snapshot.projectPath = QStringLiteral("/src/corvane");
    // Local time, because the reply prints the time without a zone and has to read 05:06:07
    // wherever the test runs.
    snapshot.recordedAt = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::LocalTime);
    // The total is input plus output, 1200 + 300 = 1500; the 800 cached tokens get a line of their
    // own but are not added in.
    snapshot.usage = CodexTokenUsage{1200, 800, 300};
    // The model stays unset here, which the reply shows as (default).
    context.bridge.lastUsage = snapshot;

    const auto output = send(QStringLiteral("/usage"));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->message.text,
              QStringLiteral("Last Codex usage\ntime: 2026-03-04 05:06:07\nproject: Corvane\n"
                             "path: /src/corvane\nmodel: (default)\ninput_tokens: 1200\n"
                             "cached_input_tokens: 800\noutput_tokens: 300\ntotal_tokens: 1500"));
}

TEST(UsageLines, CountsOnlyWhatTheAgentReported) {
    struct Case {
        std::optional<CodexTokenUsage> usage;
        QStringList lines;
    };
    // A missing count gives no line, and a total needs input or output: 800 cached tokens alone
    // yield no total, while 42 output tokens alone yield a total of 42. Large numbers are printed
    // without group separators.
    const QList<Case> cases{
        {std::nullopt, {}},
        {CodexTokenUsage{}, {}},
        {CodexTokenUsage{std::nullopt, 800, std::nullopt}, {QStringLiteral("cached_input_tokens: 800")}},
        {CodexTokenUsage{std::nullopt, std::nullopt, 42},
         {QStringLiteral("output_tokens: 42"), QStringLiteral("total_tokens: 42")}},
        {CodexTokenUsage{1234567, std::nullopt, std::nullopt},
         {QStringLiteral("input_tokens: 1234567"), QStringLiteral("total_tokens: 1234567")}},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(UsageFeature::usageLines(testCase.usage), testCase.lines);

    // usageLines() is empty for a usage without counts, so usageText() has to say so in words or
    // the reply would simply stop after the model.
    LastUsageSnapshot unreported;
    unreported.model = QStringLiteral("gpt-5");
    unreported.usage = CodexTokenUsage{};
    EXPECT_TRUE(UsageFeature::usageText(unreported)
                    .endsWith(QStringLiteral("\nmodel: gpt-5\nusage: not reported by Codex")));
}

TEST_F(UsageTest, TheMarkdownSampleIsTheSameEverywhere) {
    // The fixture's constructor registers the usage feature alone, so /md_preview needs its own
    // feature here.
    use(std::make_shared<MarkdownPreviewFeature>());
    QStringList texts;
    for (auto surface :
         {BridgeCommandSurface::app, BridgeCommandSurface::telegram, BridgeCommandSurface::cli}) {
        context.surface = surface;
        const auto output = send(QStringLiteral("/md_preview"));
        ASSERT_TRUE(output);
        texts.append(output->message.text);
    }
    // A surface that rendered the sample in its own way would bring this count below 3.
    EXPECT_EQ(texts.count(MarkdownPreviewFeature::sampleText()), 3);
    const QStringList lines = MarkdownPreviewFeature::sampleText().split(QLatin1Char('\n'));
    // Ends the test on any other length, as the lookups below reach index 48. The checked lines
    // are found by position, so a line added to the sample shifts them.
    ASSERT_EQ(lines.size(), 49);
    EXPECT_EQ(lines[0], QStringLiteral("# Markdown Preview"));
    EXPECT_TRUE(lines[11].startsWith(QStringLiteral("## ")));
    // More than three characters means that the opening fence also names a language; the fence at
    // index 22 is bare.
    EXPECT_TRUE(lines[13].startsWith(QStringLiteral("```")) && lines[13].size() > 3);
    EXPECT_EQ(lines[22], QStringLiteral("```"));
    EXPECT_EQ(lines[48], QStringLiteral("| Mermaid | Check |"));
}

// Puts stubs in place of the update check and the installation, so the tests need no update
// service. Both stubs capture the fixture and use its fields at the time they are called, which
// lets a test change `check` between two commands and read `installs` afterwards.
class AppUpdateTest : public ChatCommandTest {
protected:
    AppUpdateTest() {
        use(std::make_shared<AppUpdateFeature>());
        services->updates.checkAppUpdate = [this]() -> QCoro::Task<CorvaneAppUpdateCheckResult> {
            // Handing out a copy leaves `check` as it is for the next command.
            CorvaneAppUpdateCheckResult copy = check;
            co_return copy;
        };
        services->updates.installAppUpdate = [this]() -> QCoro::Task<QString> {
            ++installs;
            co_return QStringLiteral("Downloading build 42...");
        };
    }

    // Stands for an unavailable service until a test assigns the result it wants.
    CorvaneAppUpdateCheckResult check{CorvaneAppUpdateCheckResult::Unavailable{QStringLiteral("no service")}};
    int installs = 0;
};

TEST_F(AppUpdateTest, EachCheckResultHasItsText) {
    using R = CorvaneAppUpdateCheckResult;
    CorvaneAppUpdateInfo bare;
    bare.build = QStringLiteral("2607011200");
    // Assigned a null string, where `bare` leaves the version untouched; both have to show as
    // version dev.
    CorvaneAppUpdateInfo emptyVersion = bare;
    emptyVersion.version = QString();
    CorvaneAppUpdateInfo full{QStringLiteral("1.4"), QStringLiteral("2607011200"),
                              QStringLiteral("2026-07-01"), QStringLiteral("48 MB")};
    // Ends the reply for an available update and no other, just as the keyboard comes with that
    // result alone.
    const QString offer =
        QStringLiteral("\n\nDownloading will relaunch Corvane after the update is prepared.");
    const QList<std::pair<R, QString>> cases{
        {R{R::Unavailable{QStringLiteral("nope")}}, QStringLiteral("Update check is unavailable.\nnope")},
        {R{R::Failed{QStringLiteral("HTTP 500")}}, QStringLiteral("Update check failed.\nHTTP 500")},
        {R{R::UpToDate{}}, QStringLiteral("Corvane is up to date.\ncurrent: ") + buildLabel()},
        {R{R::UpToDate{bare}}, QStringLiteral("Corvane is up to date.\ncurrent: ") + buildLabel() +
                                   QStringLiteral("\nlatest build: 2607011200")},
        {R{R::Available{bare}},
         QStringLiteral(
             "Corvane update is available.\nversion: dev\nbuild: 2607011200\nbuilt at: -\nsize: -") +
             offer},
        {R{R::Available{emptyVersion}},
         QStringLiteral(
             "Corvane update is available.\nversion: dev\nbuild: 2607011200\nbuilt at: -\nsize: -") +
             offer},
        {R{R::Available{full}}, QStringLiteral("Corvane update is available.\nversion: 1.4\nbuild: "
                                               "2607011200\nbuilt at: 2026-07-01\nsize: 48 MB") +
                                    offer},
    };
    for (const auto& [result, text] : cases) {
        // Has to come before send(), since the stub reads `check` while the command runs.
        check = result;
        const auto output = send(QStringLiteral("/update"));
        ASSERT_TRUE(output);
        EXPECT_EQ(output->message.text, text);
        EXPECT_EQ(output->message.keyboard.has_value(), std::holds_alternative<R::Available>(result.value));
        EXPECT_EQ(output->presentation, BridgeCommandOutput::Presentation::append);
    }
    // Set anew so that the button check does not depend on which case the loop ended with.
    check = R{R::Available{bare}};
    EXPECT_EQ(
        buttons(send(QStringLiteral("/update"))->message),
        QStringList{QStringLiteral("Download and relaunch → app:update:install | Later → app:update:skip")});
}

// The taps carry the same callback data as the keyboard in the test above. Postponing must leave
// `installs` at 0, so the 1 at the end comes from the install tap alone. That tap's message is the
// text returned by the stub, while its toast comes from the feature. Both answers use the edit
// presentation, unlike /update itself, which appends.
TEST_F(AppUpdateTest, TheButtonsPostponeOrInstall) {
    const auto later = tap(QStringLiteral("app:update:skip"));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->message.text, QStringLiteral("Update postponed."));
    EXPECT_EQ(later->callbackToast, QStringLiteral("Later."));
    EXPECT_EQ(later->presentation, BridgeCommandOutput::Presentation::edit);
    EXPECT_EQ(installs, 0);

    const auto install = tap(QStringLiteral("app:update:install"));
    ASSERT_TRUE(install);
    EXPECT_EQ(install->message.text, QStringLiteral("Downloading build 42..."));
    EXPECT_EQ(install->callbackToast, QStringLiteral("Starting update..."));
    EXPECT_EQ(install->presentation, BridgeCommandOutput::Presentation::edit);
    EXPECT_EQ(installs, 1);
}

} // namespace
} // namespace corvane::test
