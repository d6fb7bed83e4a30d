/*
 * Lets a terminal user answer by typing what a chat shows as buttons. A request, given or drawn
 * from a reply's keyboard by cliOfferRequest, is printed as numbered lines, and
 * matchCLIDecisionAnswer turns the typed line back into an option or free text. Printing and
 * matching share the order of the options, so the list must not change between them.
 */
#include "Runtime/Questions/CLIDecisionPrompt.h"

#include "Vocabulary/CallbackAction.h"

#include <algorithm>

namespace corvane {

namespace {

// Numbers start at 1; matchCLIDecisionAnswer takes the 1 off again, so both must change together.
QStringList numberedOptions(const CLIDecisionRequest& request) {
    QStringList lines{QStringLiteral("Options:")};
    for (qsizetype index = 0; index < request.options.size(); ++index)
        lines << QStringLiteral("  [%1] %2").arg(QString::number(index + 1), request.options[index].title);
    return lines;
}

// The local endpoints' panel: registering one (a preset, or Custom) and choosing one; and the agent that
// drives Ollama, which no command picks. Removing an endpoint and Cancel stay buttons of the chat's copy.
bool isLocalModelSetupStep(const QString& actionID) {
    // Data that is no known action parses to nothing and counts as no setup step.
    const auto action = CallbackAction::fromData(actionID);
    return action && (std::holds_alternative<CallbackAction::LocalModelAdd>(action->value) ||
                      std::holds_alternative<CallbackAction::LocalModelAddPreset>(action->value) ||
                      std::holds_alternative<CallbackAction::LocalModelUse>(action->value) ||
                      std::holds_alternative<CallbackAction::ProviderOllamaAgent>(action->value));
}

bool usesRegisteredEndpoint(const QString& actionID) {
    const auto action = CallbackAction::fromData(actionID);
    return action && std::holds_alternative<CallbackAction::LocalModelUse>(action->value);
}

} // namespace

QStringList cliDecisionPromptLines(const CLIDecisionRequest& request) {
    QStringList lines{QString(), request.title, QString(), request.message, QString()};
    if (!request.options.isEmpty())
        lines << numberedOptions(request);
    lines << cliDecisionAnswerPromptLine(request);
    return lines;
}

QString cliDecisionAnswerPromptLine(const CLIDecisionRequest& request) {
    if (request.options.isEmpty())
        return QStringLiteral("Type your answer (empty = cancel):");
    return request.textInputKey
               ? QStringLiteral("Reply with a number, an option label or your own text (empty = cancel):")
               : QStringLiteral("Reply with a number or option label (empty = cancel):");
}

// With the buttons add, use A, use B, the options come out as use A, use B, add, so typing 1 picks
// A.
std::optional<CLIDecisionRequest> cliOfferRequest(const BridgeSurfaceMessage& reply) {
    if (!reply.keyboard)
        return std::nullopt;
    // A usage-limit offer keeps all its buttons; from other keyboards only the setup steps are
    // taken.
    const bool limitOffer = offersUsageLimitRecovery(*reply.keyboard);
    CLIDecisionRequest request;
    for (const auto& row : reply.keyboard->rows)
        for (const auto& button : row)
            if (limitOffer || isLocalModelSetupStep(button.actionID))
                request.options.append({button.actionID, button.title});
    // The panel's text numbers the registered endpoints from 1: the numbers typed here mean the same ones,
    // and the presets that register a new one follow them.
    std::stable_partition(request.options.begin(), request.options.end(),
                          [](const auto& option) { return usesRegisteredEndpoint(option.id); });
    // A keyboard with nothing to pick here makes no offer.
    if (request.options.isEmpty())
        return std::nullopt;
    return request;
}

QStringList cliOfferPromptLines(const CLIDecisionRequest& request) {
    QStringList lines = numberedOptions(request);
    lines << QStringLiteral("Reply with a number or option label (anything else goes on as usual):");
    return lines;
}

CLIDecisionAnswer matchCLIDecisionAnswer(const CLIDecisionRequest& request, const QString& answer) {
    const QString trimmed = answer.trimmed();
    bool isNumber = false;
    const qlonglong number = trimmed.toLongLong(&isNumber);
    // With three options, "2" gives index 1, while "7" goes on to be tried as a label or text.
    if (isNumber && number >= 1 && number <= request.options.size())
        return {CLIDecisionAnswer::Kind::option, qsizetype(number - 1)};
    const QString lowered = trimmed.toLower();
    if (!lowered.isEmpty()) {
        for (qsizetype index = 0; index < request.options.size(); ++index) {
            const auto& option = request.options[index];
            const QString title = option.title.toLower();
            // The first match in list order wins: with the titles "Custom A" and "Custom B", "cus"
            // picks the first. An id must match in full, a title by its beginning.
            if (option.id.toLower() == lowered || title == lowered || title.startsWith(lowered))
                return {CLIDecisionAnswer::Kind::option, index};
        }
    }
    // A command is never the text of an answer.
    if (lowered.startsWith(QLatin1Char('/')) && !lowered.section(QLatin1Char(' '), 0, 0).mid(1).contains('/'))
        return {};
    // "/help me" was turned away above, but "/usr/bin" has a second slash in its first word and
    // may be a text answer.
    if (request.textInputKey && !trimmed.isEmpty())
        return {CLIDecisionAnswer::Kind::text, -1, trimmed};
    // Empty input ends here too, whatever the request allows.
    return {};
}

} // namespace corvane
