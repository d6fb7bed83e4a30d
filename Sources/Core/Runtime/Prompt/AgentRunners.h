#pragma once

#include "Claude/ClaudeProgressAdapter.h"
#include "Runtime/Base/RuntimeServiceInterfaces.h"
#include "Runtime/Prompt/ProviderDispatch.h"

#include <functional>

namespace corvane {

class AntigravityExecutor;
class ClaudeExecutor;
class LocalModelPromptRun;

// Lets /cancel reach an executor that only knows how to stop its own run.
class CallbackCancellation : public CancellableExecutor {
public:
    explicit CallbackCancellation(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    QCoro::Task<void> cancelAll() override;

private:
    std::function<void()> m_cancel;
};

// Claude Code as a dispatch entry: besides the envelope, the memory block goes in once more as the
// appended system prompt; the permission mode comes from the configuration alone, whatever the run's
// full-access flag says.
ProviderDispatch::AgentRunner claudeAgentRunner(ClaudeExecutor& executor);

// The Antigravity CLI as a dispatch entry. It cannot ask the user anything; a second run while its
// process lives is refused rather than queued, and the run's raw capture ends with the run.
ProviderDispatch::AgentRunner antigravityAgentRunner(AntigravityExecutor& executor);

// The local model as a dispatch entry: the prompt goes without the bridge's context when the run was
// asked to leave it out (control prompts), and every run starts a fresh thread.
ProviderDispatch::AgentRunner localModelAgentRunner(LocalModelPromptRun& run);

// What the Claude progress adapter asks about a text that does not say what it is: the output-category
// classifier over the bundled examples and the user's traces.
ClaudeProgressClassifier claudeProgressClassifier();

} // namespace corvane
