/*
 * Cleans the texts of an agent's progress updates and questions with plainTerminalText before they
 * are shown. Both functions take their argument by value, change that copy in place and return it.
 */
#include "Runtime/Prompt/AgentPlainText.h"

#include "Process/TerminalOutput.h"

namespace corvane {

ProviderProgressUpdate plainAgentProgress(ProviderProgressUpdate update) {
    std::visit(
        [](auto& value) {
            using Value = std::decay_t<decltype(value)>;
            // A file change is the one alternative handled through its summary; any other type in
            // the variant must have a `text` member, or this does not compile.
            if constexpr (std::is_same_v<Value, ProviderProgressUpdate::FileChange>) {
                BridgeFileChangeSummary& summary = value.summary;
                summary.displayPath = plainTerminalText(summary.displayPath);
                summary.diff = plainTerminalText(summary.diff);
                for (BridgeFileChangeRevision& revision : summary.revisions)
                    revision.diff = plainTerminalText(revision.diff);
            } else {
                value.text = plainTerminalText(value.text);
            }
        },
        update.value);
    return update;
}

CodexUserInputRequest plainAgentQuestion(CodexUserInputRequest request) {
    request.title = plainTerminalText(request.title);
    request.message = plainTerminalText(request.message);
    for (CodexUserDecisionOption& option : request.options)
        option.title = plainTerminalText(option.title);
    // An absent placeholder stays absent and does not become an empty one.
    if (request.textInputPlaceholder)
        request.textInputPlaceholder = plainTerminalText(*request.textInputPlaceholder);
    return request;
}

} // namespace corvane
