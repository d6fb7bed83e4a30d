/*
 * Puts sample events through the code that turns agent output into progress updates, and checks
 * which of them come out as a usage limit. Each table case pairs a deferred read with the expected
 * verdict. The read builds its event and sends it down one of four roads: the classifiers alone,
 * Claude's stream reader, the router for registered CLIs, or the Codex notification handler. All
 * four return a list of updates, so one loop can judge them alike, by looking for a UsageLimit
 * among them. No agent or server is started, and the readers and run state are built anew for each
 * read, so nothing a case feeds in carries over to the next.
 */
#include "Claude/ClaudeProgressAdapter.h"
#include "Claude/ClaudeStreamReader.h"
#include "Codex/CodexNotificationHandling.h"
#include "CustomProviders/CustomProviderProgressRouter.h"
#include "Progress/ProgressExamples.h"
#include "Progress/ProgressTraceStore.h"
#include "Runtime/Prompt/AgentRunners.h"
#include "Runtime/Prompt/ProviderProgressHandling.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <functional>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using U = ProviderProgressUpdate;

// Each road a line of an agent's run takes to become progress, with the classifiers the program ships.
QList<U> classified(const U& update) {
    // Loaded on the first call and const from then on, so the cases that come through here are
    // resolved against the same examples.
    static const ProgressExamples seed(loadProgressSeedExamples());
    const auto resolved = resolveWithProgressClassifiers(update, seed);
    // No resolved update becomes an empty list, which the test reads as no limit: a case that
    // expects false also passes then, while one that expects true needs an update to come out.
    return resolved ? QList<U>{*resolved} : QList<U>{};
}

// Compact JSON escapes line breaks inside strings and adds none of its own, so an event stays on
// one line however its text reads.
QString line(const QJsonObject& event) {
    return QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

// One reader takes all the events in order, so a tool_result reaches the same reader that was
// given the tool_use whose id it names. The updates of all lines are pooled in one list.
QList<U> claudeLines(const QList<QJsonObject>& events) {
    ClaudeStreamReader reader(ClaudeProgressAdapter(QStringLiteral("session"), claudeProgressClassifier()));
    QList<U> updates;
    for (const auto& event : events)
        updates << reader.readLine(line(event));
    return updates;
}

// Lines in Codex's shape and in Claude's both come through this same construction, so only the
// events themselves differ between those cases.
QList<U> registeredCLILines(const QList<QJsonObject>& events) {
    CustomProviderProgressRouter router(std::nullopt, std::nullopt, QStringLiteral("Mine"),
                                        claudeProgressClassifier());
    QList<U> updates;
    for (const auto& event : events)
        updates << router.process(line(event));
    return updates;
}

// The run state is new for each call, so a notification is judged alone, with no earlier one to
// lean on.
QList<U> codexNotification(const QString& method, const QJsonObject& params) {
    CodexAppServerRunState state;
    return handleAppServerNotification(method, OrderedJsonObject(params), state);
}

QJsonObject text(const QString& words) {
    return QJsonObject{{"type", "text"}, {"text", words}};
}

// Claude running Bash, and the command's result.
QList<QJsonObject> claudeCommand(const QString& output, bool failed) {
    // Both events carry toolu_1, which ties the result to its command. `failed` sets is_error and
    // nothing else, so the failed and the successful case differ in that flag alone.
    return {QJsonObject{
                {"type", "assistant"},
                {"message", QJsonObject{{"content", QJsonArray{QJsonObject{
                                                        {"type", "tool_use"},
                                                        {"id", "toolu_1"},
                                                        {"name", "Bash"},
                                                        {"input", QJsonObject{{"command", "npm publish"}}},
                                                    }}}}}},
            QJsonObject{{"type", "user"},
                        {"message", QJsonObject{{"content", QJsonArray{QJsonObject{
                                                                {"type", "tool_result"},
                                                                {"tool_use_id", "toolu_1"},
                                                                {"is_error", failed},
                                                                {"content", output},
                                                            }}}}}}};
}

// The message Claude Code makes up when its model service refuses it, with the kind of the refusal.
QJsonObject claudeServiceError(const QString& kind, const QString& words) {
    // The kind stands in a field of its own, apart from the words shown to the user: the cases
    // pass "server_error" and expect no limit, then "rate_limit" and expect one.
    return QJsonObject{{"type", "assistant"},
                       {"is_api_error_message", true},
                       {"error", kind},
                       {"message", QJsonObject{{"content", QJsonArray{text(words)}}}}};
}

// The app-server spells its fields in camel case (aggregatedOutput, exitCode), unlike the
// item.completed line of the registered Codex case, which has aggregated_output and exit_code.
QJsonObject codexCommandCompleted(const QString& output) {
    return QJsonObject{{"item", QJsonObject{{"type", "commandExecution"},
                                            {"id", "item_1"},
                                            {"command", "npm publish"},
                                            {"status", "failed"},
                                            {"exitCode", 1},
                                            {"aggregatedOutput", output}}}};
}

// Kept at namespace scope so that the cases' lambdas can use it without a capture.
const QString commandSpeakingOfLimits =
    QStringLiteral("npm ERR! 429 Too Many Requests: rate limit exceeded, try again later");

TEST(LimitOnlyFromReports, LinesThatSpeakOfLimitsAreNoLimitAndTheAgentsOwnReportsAre) {
    // `read` is a function rather than a ready list, so a case's events are parsed only when the
    // loop reaches it.
    const struct {
        const char* what;
        std::function<QList<U>()> read;
        bool limit;
    } cases[] = {
        // Whatever the words, a step keeps its kind: the classifiers may move it, never to a limit.
        {"a command's output line", [] { return classified(U{U::WorkInfo{commandSpeakingOfLimits}}); },
         false},
        {"a status in a seed limit's own words",
         [] { return classified(U{U::StatusUpdate{"Rate limit reached; please try again later."}}); }, false},
        {"a work line in a seed limit's own words",
         [] { return classified(U{U::WorkInfo{"You've hit your usage limit. Try again at 3:05 PM."}}); },
         false},
        {"an error line",
         [] { return classified(U{U::Error{"curl: (22) 429 rate limit, try again later"}}); }, false},
        {"the agent's message",
         [] {
             return classified(U{U::AssistantMessage{"The registry answered 429 rate limit, so I waited."}});
         },
         false},
        {"a reported limit",
         [] { return classified(U{U::UsageLimit{"Codex usage limit reached: primary"}}); }, true},
        // Claude.
        {"Claude's failed command", [] { return claudeLines(claudeCommand(commandSpeakingOfLimits, true)); },
         false},
        {"Claude's command", [] { return claudeLines(claudeCommand(commandSpeakingOfLimits, false)); },
         false},
        {"Claude's failed result",
         [] {
             // A failed result with the same words as the status case above: neither is_error nor
             // the wording may make it a limit.
             return claudeLines({QJsonObject{{"type", "result"},
                                             {"is_error", true},
                                             {"result", "Rate limit reached; please try again later."}}});
         },
         false},
        {"Claude's service failing otherwise",
         [] {
             return claudeLines({claudeServiceError("server_error", "API Error: 529 overloaded, try later")});
         },
         false},
        {"Claude's service refusing at the limit",
         [] {
             return claudeLines({claudeServiceError("rate_limit", "API Error: 429 You have hit your limit")});
         },
         true},
        // A registered CLI that prints Codex's or Claude's lines.
        {"a registered Codex's failed command",
         [] {
             return registeredCLILines(
                 {QJsonObject{{"type", "item.completed"},
                              {"item", QJsonObject{{"id", "item_1"},
                                                   {"type", "command_execution"},
                                                   {"command", "npm publish"},
                                                   {"aggregated_output", commandSpeakingOfLimits},
                                                   {"exit_code", 1},
                                                   {"status", "failed"}}}}});
         },
         false},
        {"a registered Claude's failed command",
         [] { return registeredCLILines(claudeCommand(commandSpeakingOfLimits, true)); }, false},
        {"a registered Claude's service refusing at the limit",
         [] {
             // The same event as in Claude's own case, so both roads must reach the same verdict
             // on it.
             return registeredCLILines(
                 {claudeServiceError("rate_limit", "API Error: 429 You have hit your limit")});
         },
         true},
        // Codex's app-server.
        {"Codex's failed command",
         [] { return codexNotification("item/completed", codexCommandCompleted(commandSpeakingOfLimits)); },
         false},
        {"Codex's limit notification",
         [] {
             // There are no words here to classify: the limitReached flag alone has to yield the
             // limit.
             return codexNotification("account/rateLimits/updated",
                                      QJsonObject{{"rateLimits", QJsonObject{{"limitReached", true}}}});
         },
         true},
    };
    for (const auto& each : cases) {
        const QList<U> updates = each.read();
        // One UsageLimit anywhere in the list is enough. For a Claude command, a limit made from
        // either of its two lines would therefore fail the case.
        const bool limit = std::any_of(updates.begin(), updates.end(), [](const U& update) {
            return std::holds_alternative<U::UsageLimit>(update.value);
        });
        // Gathered only for the failure message, to show what the events became instead.
        QStringList kinds;
        for (const U& update : updates)
            kinds << toString(update.eventKind()) + ": " + update.text();
        // An EXPECT, so a wrong verdict in one case does not keep the later ones from running.
        EXPECT_EQ(limit, each.limit) << each.what << "\n" << kinds.join('\n').toStdString();
    }
}

} // namespace
} // namespace corvane::test
