#pragma once

#include "AgentRun/CodexUserInputRequest.h"
#include "Vocabulary/ProviderProgressUpdate.h"

namespace corvane {

// What an agent writes, as the chat and the window show it: every text it shows in plain text
// (plainTerminalText), whichever agent wrote it, so no colour, title, clipboard or cursor sequence nor any
// other control character reaches a front. What identifies a file or decides a command (a file change's
// path, an approval's command) stays as the agent gave it.
ProviderProgressUpdate plainAgentProgress(ProviderProgressUpdate update);
CodexUserInputRequest plainAgentQuestion(CodexUserInputRequest request);

} // namespace corvane
