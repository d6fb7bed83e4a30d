#pragma once

#include "AgentRun/CodexUserInputRequest.h"
#include "Process/InteractiveScriptRequest.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QDir>
#include <QString>
#include <QUuid>
#include <optional>

namespace corvane {

// Whether an agent's request talks about the project-memory commands (title and message, any case).
bool mentionsProjectMemory(const CodexUserInputRequest& request);

// Whether `commandLine`, as the agent gave it, runs exactly one memory subcommand that stays inside the
// memory store, through the launcher (`~/.tindral/bin/corvane`) or `CorvaneCLI`, and nothing else: no
// chaining, pipes, redirections, substitutions, expansions outside quotes, line breaks, tabs or other
// invisible characters, nor other programs. A shell wrapper (`bash -lc '...'`, `sh -c "..."`) is looked
// through when it is exactly three words and its script the last, one quoted string: a shell runs only
// the word after `-c`, the words after it are the script's `$0`, `$1`... This is the one decision for
// every agent: Codex's argument lists reach it quoted word by word (`approvalCommandLine`), Claude's Bash
// calls as the line they are.
bool isProjectMemoryInvocation(const QString& commandLine, const QString& homePath = QDir::homePath());

// The option the bridge answers by itself, or nothing when the user is asked. A question that wants typed
// text is always asked. With `force` (the run asked to approve everything) the broadest approval offered
// is taken, short of one that approves for always. Without it only a command approval whose command (the
// request's own, not a line of its message) is a plain memory invocation is answered, and then with the
// narrowest approval offered: mentioning the memory commands is not enough, as the agent writes that text
// itself.
std::optional<CodexUserDecisionOption> autoApprovalOption(const CodexUserInputRequest& request, bool force,
                                                          const QString& homePath = QDir::homePath());

// A script's confirm or select question as a message with one button per option ("sir:<id>:<option>").
BridgeSurfaceMessage scriptChoicePrompt(const InteractiveScriptRequest& request, const QUuid& executionID);

} // namespace corvane
