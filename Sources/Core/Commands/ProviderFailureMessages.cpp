/*
 * Sorts a provider's error text into a failure kind by searching it for known phrases, and words
 * the message shown for each kind. Classification and wording are separate steps: the first
 * returns the kind with the description and agent, the second takes a kind, a description and a
 * display name. The order of the tests matters, because one text can contain phrases of several
 * kinds.
 */
#include "Commands/ProviderFailureMessages.h"

#include <QStringList>
#include <algorithm>

namespace corvane {

namespace {

// The search is case-sensitive, so phrases must be written in lower case to match the lowered
// description.
bool containsAny(const QString& text, const QStringList& phrases) {
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](const QString& phrase) { return text.contains(phrase); });
}

} // namespace

// The first matching test wins: stale conversation, then connection trouble, then size, then
// policy. A text that fits none stays generic. The description is returned in its original case,
// as only the copy used for searching is lowered.
ProviderExecutionFailure classifyProviderExecutionFailure(const QString& description, AgentProvider agent) {
    static const QStringList stale{QStringLiteral("no rollout found for thread id"),
                                   QStringLiteral("rollout not found"),
                                   QStringLiteral("thread not found"),
                                   QStringLiteral("no thread found"),
                                   QStringLiteral("unknown thread id"),
                                   QStringLiteral("invalid thread id"),
                                   QStringLiteral("missing thread id")};
    // Whole phrases rather than single words, so that a text that merely mentions a message or a
    // token is not taken for a size problem.
    static const QStringList tooLarge{QStringLiteral("message too long"),
                                      QStringLiteral("input too long"),
                                      QStringLiteral("prompt too long"),
                                      QStringLiteral("context length"),
                                      QStringLiteral("maximum context length"),
                                      QStringLiteral("token limit"),
                                      QStringLiteral("exceeds limit"),
                                      QStringLiteral("request is too large"),
                                      QStringLiteral("메시지가 너무 깁"),
                                      QStringLiteral("입력이 너무 깁"),
                                      QStringLiteral("길이 제한")};
    // These are broad single words, which is why they are tested last: "permission denied: thread
    // not found" is a stale conversation, not a blocked run.
    static const QStringList blocked{QStringLiteral("approval"),  QStringLiteral("permission"),
                                     QStringLiteral("sandbox"),   QStringLiteral("denied"),
                                     QStringLiteral("forbidden"), QStringLiteral("requires confirmation")};

    const QString lowered = description.toLower();
    auto kind = ProviderExecutionFailureKind::generic;
    // The connection test has to come before the others. "Model service returned 403 Forbidden"
    // would otherwise match "forbidden" and offer a bypass that cannot help. The size test also
    // accepts "too long" apart from its subject: "message is too long" misses the phrase "message
    // too long", but holds both "too long" and "message".
    if (containsAny(lowered, stale))
        kind = ProviderExecutionFailureKind::staleConversation;
    else if (lowered.contains(QLatin1String("app-server websocket failed:")) ||
             lowered.contains(QLatin1String("model service")))
        // A broken connection to the Codex app server, or to the model service behind an agent ("403
        // Forbidden" from it), is never a length or policy problem.
        kind = ProviderExecutionFailureKind::generic;
    else if (containsAny(lowered, tooLarge) ||
             (lowered.contains(QLatin1String("too long")) &&
              containsAny(lowered,
                          {QStringLiteral("message"), QStringLiteral("input"), QStringLiteral("context")})))
        kind = ProviderExecutionFailureKind::contextTooLarge;
    else if (containsAny(lowered, blocked))
        kind = ProviderExecutionFailureKind::approvalBlocked;
    return ProviderExecutionFailure{kind, description, agent};
}

// The kind is trusted as given and the description is not searched again, so callers should pass
// the kind that belongs to it.
QString providerExecutionFailureMessage(ProviderExecutionFailureKind kind, const QString& description,
                                        const QString& name) {
    const QString failed = name + QStringLiteral(" execution failed: ") + description;
    switch (kind) {
    case ProviderExecutionFailureKind::approvalBlocked:
        // The one kind that does not start from the common "execution failed" line, since the run
        // was stopped by policy; the error text follows at the end.
        return name +
               QStringLiteral(" execution was blocked by approval/sandbox policy.\nYou can retry once with "
                              "dangerous bypass.\nerror: ") +
               description;
    case ProviderExecutionFailureKind::contextTooLarge:
        return failed +
               QStringLiteral("\n\nThe previous context may be too large. Send the prompt again to start "
                              "a fresh provider run.");
    case ProviderExecutionFailureKind::staleConversation:
        return failed +
               QStringLiteral("\n\nThe provider reported a stale conversation. Send the prompt again to "
                              "start a fresh provider run.");
    // Generic has no advice to add and leaves the switch for the plain failure line. Without a
    // default label, compilers can warn when a new kind is not handled here.
    case ProviderExecutionFailureKind::generic:
        break;
    }
    return failed;
}

QString providerRunCancelledMessage(const QString& agentName) {
    return agentName + QStringLiteral(" run cancelled.");
}

} // namespace corvane
