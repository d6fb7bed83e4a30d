/*
 * Turns a typed reply into the decision for a question, and an approval's persistence into its
 * word.
 */
#include "AgentRun/CodexUserInputRequest.h"

namespace corvane {

QString toString(CodexMCPApprovalPersistence persistence) {
    return persistence == CodexMCPApprovalPersistence::session ? QStringLiteral("session")
                                                               : QStringLiteral("always");
}

std::optional<CodexUserDecision> CodexUserInputRequest::answersForTextReply(const QString& reply) const {
    const QString trimmed = reply.trimmed();
    // Blankness is judged after trimming, so a reply of spaces alone gives nothing, like an empty
    // one.
    if (!textInputKey || trimmed.isEmpty())
        return std::nullopt;
    return CodexUserDecision{CodexUserDecision::ToolAnswers{{{*textInputKey, QStringList{trimmed}}}}};
}

} // namespace corvane
