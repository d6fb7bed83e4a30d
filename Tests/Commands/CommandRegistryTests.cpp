/*
 * Checks how CommandRegistry picks the feature that answers, what HelpFeature prints on each
 * surface, and the shape of the build label. The registry test runs a table of scripted features
 * through three dispatches, command, callback and pending input, and compares both who was asked
 * and what came back. The features of a row write to one shared list, which is emptied between
 * dispatches so that a comparison sees a single dispatch.
 */
#include "Commands/BuildStamp.h"
#include "Commands/CommandRegistry.h"
#include "Commands/HelpFeature.h"
#include "Support/AwaitTask.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// A feature that claims what it is told to, records that it was asked, and answers as scripted.
class ScriptedFeature : public BridgeFeature {
public:
    enum class Answer { output, none, error };

    // The list is borrowed and has to outlive the feature. Features given the same list leave
    // their names in the order they were asked.
    ScriptedFeature(QString name, QStringList* asked, bool claims, Answer answer)
        : m_name(std::move(name)), m_asked(asked), m_claims(claims), m_answer(answer) {}

    bool canHandle(const TelegramBridgeCommand&) const override { return m_claims; }
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand, const CommandContext&) override {
        return answer();
    }
    bool canHandle(const CallbackAction&) const override { return m_claims; }
    QCoro::Task<CommandResult> handle(CallbackAction, const CommandContext&) override { return answer(); }
    QCoro::Task<CommandResult> handlePendingInput(PendingInput, QString, const CommandContext&) override {
        return answer();
    }

private:
    QCoro::Task<CommandResult> answer() {
        // Noted before the answer is chosen, so features that fail or pass are listed too.
        // canHandle() leaves no trace, so a feature that declines a claim does not appear.
        m_asked->append(m_name);
        switch (m_answer) {
        case Answer::error:
            co_return std::unexpected(CommandError{m_name + " failed"});
        case Answer::none:
            // Success without an output, which the registry takes as leave to try the next
            // feature; an error stops it instead.
            co_return std::optional<BridgeCommandOutput>();
        case Answer::output:
            break;
        }
        BridgeCommandOutput output;
        output.message.text = m_name;
        co_return output;
    }

    QString m_name;
    QStringList* m_asked;
    bool m_claims;
    Answer m_answer;
};

using Answer = ScriptedFeature::Answer;

struct Row {
    const char* what;
    std::vector<std::pair<bool, Answer>> features; // claims, answer; named a, b, c, ...
    QStringList askedByClaim;                      // the command and callback dispatches
    std::optional<QString> claimOutcome;           // the answering feature, "<name> failed" for an error
    QStringList askedForPendingInput;              // no claim test: everyone in order
    std::optional<QString> pendingOutcome;
};

// Folds the three kinds of result into one comparable value: the error's text, nothing, or the
// text of the output, which is the name of the feature that answered.
std::optional<QString> outcome(const CommandResult& result) {
    if (!result)
        return result.error().description();
    if (!*result)
        return std::nullopt;
    return (*result)->message.text;
}

TEST(CommandRegistryTest, FirstClaimingFeatureThatAnswersWinsAndAnErrorEndsTheDispatch) {
    // Take the third row: a claims but has nothing to say, b does not claim and c answers, so a
    // command asks a and c and ends with c. Pending input skips the claim test, so a passes, b
    // answers and c is not reached.
    const Row rows[] = {
        {"empty registry", {}, {}, std::nullopt, {}, std::nullopt},
        {"the earlier claimant answers",
         {{true, Answer::output}, {true, Answer::output}},
         {"a"},
         "a",
         {"a"},
         "a"},
        {"a claimant with nothing to say passes on",
         {{true, Answer::none}, {false, Answer::output}, {true, Answer::output}},
         {"a", "c"},
         "c",
         {"a", "b"},
         "b"},
        {"an error ends the dispatch before a later answer",
         {{false, Answer::output}, {true, Answer::error}, {true, Answer::output}},
         {"b"},
         "b failed",
         {"a"},
         "a"},
        {"nobody claims", {{false, Answer::output}, {false, Answer::none}}, {}, std::nullopt, {"a"}, "a"},
        {"all answer none",
         {{true, Answer::none}, {true, Answer::none}},
         {"a", "b"},
         std::nullopt,
         {"a", "b"},
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Declared ahead of the registry so that it is destroyed after the features that point to
        // it.
        QStringList asked;
        CommandRegistry registry;
        char name = 'a';
        for (const auto& [claims, answer] : row.features)
            registry.registerFeature(
                std::make_shared<ScriptedFeature>(QString(QChar(name++)), &asked, claims, answer));

        // The command itself is arbitrary, since the scripted claim ignores it.
        const auto command = awaitTask(registry.dispatchCommand(TelegramBridgeCommand::Help{}, {}));
        ASSERT_TRUE(command);
        EXPECT_EQ(asked, row.askedByClaim);
        EXPECT_EQ(outcome(*command), row.claimOutcome);

        asked.clear();
        const auto callback =
            awaitTask(registry.dispatchCallback(CallbackAction::fromData("ui:cancel").value(), {}));
        ASSERT_TRUE(callback);
        EXPECT_EQ(asked, row.askedByClaim);
        EXPECT_EQ(outcome(*callback), row.claimOutcome);

        asked.clear();
        const auto pending = awaitTask(registry.dispatchPendingInput(PendingInput::AskPrompt{}, "text", {}));
        ASSERT_TRUE(pending);
        EXPECT_EQ(asked, row.askedForPendingInput);
        EXPECT_EQ(outcome(*pending), row.pendingOutcome);
    }
}

TEST(HelpFeatureTest, ListsTheSurfaceCommandsAndClearsThePendingInput) {
    const struct {
        BridgeCommandSurface surface;
        // The counts fit the flags: starting from the 17 lines of the cli, /chat_info and
        // /clean_build_data bring Telegram to 19, and /telegram brings the app to 18.
        qsizetype lines;
        bool chatInfo;
        bool telegram;
    } surfaces[] = {{BridgeCommandSurface::telegram, 19, true, false},
                    {BridgeCommandSurface::app, 18, false, true},
                    {BridgeCommandSurface::cli, 17, false, false}};
    HelpFeature help;
    EXPECT_TRUE(help.canHandle(TelegramBridgeCommand::Help{}));
    EXPECT_FALSE(help.canHandle(TelegramBridgeCommand::Status{}));
    EXPECT_FALSE(help.canHandle(TelegramBridgeCommand::Unknown{"nope"}));
    for (const auto& row : surfaces) {
        CommandContext context;
        context.surface = row.surface;
        const auto result = awaitTask(help.handle(TelegramBridgeCommand::Help{}, context));
        // Three layers to unwrap: whether the task finished, whether it succeeded, and whether
        // there is an output.
        ASSERT_TRUE(result && *result && **result);
        const BridgeCommandOutput& output = ***result;
        EXPECT_EQ(output.sideEffects, QList<BridgeSideEffect>{BridgeSideEffect::ClearPendingInput{}});
        EXPECT_EQ(output.presentation, BridgeCommandOutput::Presentation::append);
        EXPECT_FALSE(output.callbackToast);
        EXPECT_FALSE(output.message.keyboard);

        const QString text = output.message.text;
        ASSERT_TRUE(text.startsWith("Commands:\n/help\n"));
        // Cuts out the command lines alone: the section stops before the plain text line and mid()
        // drops the heading, so /help is the first line counted.
        const QString list = text.section("\n(plain text)", 0, 0).mid(QStringLiteral("Commands:\n").size());
        EXPECT_EQ(list.split('\n').size(), row.lines);
        EXPECT_EQ(list.contains("/chat_info"), row.chatInfo);
        EXPECT_EQ(list.contains("/clean_build_data  (review and remove linked Xcode build data)"),
                  row.chatInfo);
        EXPECT_EQ(list.contains("/telegram  (app-only Telegram bot setup)"), row.telegram);
        // Every front names the command that opens the endpoints' panel: there is no agent menu to name.
        EXPECT_TRUE(text.endsWith(
            "\n(plain text) send prompt to selected provider in selected project\n\nTips:\n"
            "- select project first via /projects.\n- prompts run as fresh one-shot provider turns.\n"
            "- local turns require selecting a registered endpoint via /provider local-llm"
            ".\n- in group chats, if plain text is ignored, mention @botusername with the "
            "prompt.\n\nbuild: " +
            buildLabel()));
    }
}

TEST(BuildStampTest, LabelCarriesNumberRevisionBranchAndTime) {
    // Ten digits, a hexadecimal revision with an optional +dirty mark, a non-empty branch in
    // parentheses, then date, time and a signed four-digit offset. The anchors keep stray text
    // from slipping in before or after.
    const QRegularExpression form(
        R"(^\d{10} - [0-9a-f]+(\+dirty)? \(.+\) @ \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} [+-]\d{4}$)");
    EXPECT_TRUE(form.match(buildLabel()).hasMatch()) << buildLabel().toStdString();
    EXPECT_TRUE(buildLabel().endsWith(" @ " + buildTimestamp()));
}

} // namespace
} // namespace corvane::test
