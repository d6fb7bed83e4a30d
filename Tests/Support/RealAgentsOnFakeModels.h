#pragma once

#include "Claude/ClaudeSettings.h"
#include "Codex/CodexSettings.h"
#include "CustomProviders/CustomProviderStore.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Support/AwaitTask.h"
#include "Support/FakeMessagesServer.h"
#include "Support/FakeResponsesServer.h"
#include "Support/InstalledAgents.h"

#include <QDateTime>
#include <QFile>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

// The real agent CLIs run against the fake model servers. Header only: the support library does not link
// the Codex, Claude and Runtime areas, the tests that use this do.
namespace corvane::test {

// A case of a test over the agents, and how the test puts its agent in place; `prepare` returns why the
// case cannot run here, or nothing.
template <typename Test> struct NamedCase {
    const char* name;
    std::function<std::optional<std::string>(Test&)> prepare;
};

template <typename Test> void PrintTo(const NamedCase<Test>& namedCase, std::ostream* out) {
    *out << namedCase.name;
}

// Names each instance of a parameterised test after its case.
inline constexpr auto caseName = [](const auto& info) { return std::string(info.param.name); };

// Makes the real Codex CLI the agent, answering from `responses`; why it cannot run here, or nothing.
inline std::optional<std::string> useRealCodex(IsolatedEnvironment& env, SettingsStore& settings,
                                               const FakeResponsesServer& responses) {
    const auto executable = installedCodex();
    if (!executable)
        return missingAgentSkipText("codex", "The Codex CLI");
    if (!pointCodexAtFakeModel(env, responses.baseURL()))
        return "the Codex configuration could not be written";
    CodexSettings::executablePath.write(settings, *executable);
    return std::nullopt;
}

// Makes the real Claude Code CLI the agent, answering from `messages`; why it cannot run here, or nothing.
inline std::optional<std::string> useRealClaude(IsolatedEnvironment& env, SettingsStore& settings,
                                                RuntimeSelections& selections,
                                                const FakeMessagesServer& messages) {
    if (!QFileInfo(installedClaude).isExecutable())
        return missingAgentSkipText("claude", "The Claude Code CLI");
    if (!pointClaudeAtFakeModel(env, messages.baseURL()))
        return "the Claude settings could not be written";
    ClaudeSettings::executablePath.write(settings, installedClaude);
    selections.selectProvider(AgentProvider::claude, std::nullopt);
    return std::nullopt;
}

// Codex past its usage limit hears of it twice: in the rate-limit headers of the refused request, which its
// app-server reports as reached, and in the failed turn.
inline std::optional<std::string> useRealCodexPastItsLimit(IsolatedEnvironment& env, SettingsStore& settings,
                                                           FakeResponsesServer& responses) {
    responses.usageLimitResetsAt = QDateTime::currentSecsSinceEpoch() + 2 * 3600;
    return useRealCodex(env, settings, responses);
}

// The real Codex on a model service that fails after the model said `answer`. Codex would try the stream
// again and again before it gives up; once is enough here.
inline std::optional<std::string> useRealCodexFailingAfter(IsolatedEnvironment& env, SettingsStore& settings,
                                                           FakeResponsesServer& responses,
                                                           const QString& answer) {
    responses.replyText = answer;
    responses.failureAfterText = QStringLiteral("Upstream failure in the middle of the answer.");
    if (auto missing = useRealCodex(env, settings, responses))
        return missing;
    QFile config(env.home() + QStringLiteral("/.codex/config.toml"));
    if (!config.open(QIODevice::Append) || config.write("stream_max_retries = 0\n") < 0)
        return "the Codex configuration could not be written";
    return std::nullopt;
}

inline std::optional<std::string> useRealClaudePastItsLimit(IsolatedEnvironment& env, SettingsStore& settings,
                                                            RuntimeSelections& selections,
                                                            FakeMessagesServer& messages) {
    messages.usageLimitText = QStringLiteral("You have hit your usage limit; it resets at 11:58 pm.");
    return useRealClaude(env, settings, selections, messages);
}

// A registered CLI, "Mine", that runs the real Claude Code and prints its stream of JSON lines, made the
// agent; why it cannot run here, or nothing.
inline std::optional<std::string> useRegisteredClaude(IsolatedEnvironment& env, SettingsStore& settings,
                                                      RuntimeSelections& selections,
                                                      CustomProviderStore& providers,
                                                      FakeMessagesServer& messages) {
    if (auto missing = useRealClaude(env, settings, selections, messages))
        return missing;
    QFile script(env.root() + QStringLiteral("/my-claude"));
    if (!script.open(QIODevice::WriteOnly) ||
        script.write("#!/bin/sh\nfor last in \"$@\"; do :; done\nexec '" +
                     QFile::encodeName(installedClaude) +
                     "' -p --output-format stream-json --verbose \"$last\"\n") < 0 ||
        !script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return "the registered CLI could not be written";
    script.close();
    CustomProviderProbeResult probe;
    probe.detectedPreset = CustomProviderPreset::printArg;
    const auto mine = awaitTask(providers.add(QStringLiteral("Mine"), script.fileName(), probe));
    if (!mine || !*mine)
        return "the registered CLI could not be registered";
    selections.selectCustomProvider((*mine)->id, true);
    return std::nullopt;
}

// The same, past its limit.
inline std::optional<std::string> useRegisteredClaudePastItsLimit(IsolatedEnvironment& env,
                                                                  SettingsStore& settings,
                                                                  RuntimeSelections& selections,
                                                                  CustomProviderStore& providers,
                                                                  FakeMessagesServer& messages) {
    messages.usageLimitText = QStringLiteral("You have hit your usage limit; it resets at 11:58 pm.");
    return useRegisteredClaude(env, settings, selections, providers, messages);
}

} // namespace corvane::test
