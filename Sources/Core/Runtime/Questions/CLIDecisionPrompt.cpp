#include "Runtime/Questions/CLIDecisionPrompt.h"

namespace corvane {

QStringList cliDecisionPromptLines(const CLIDecisionRequest& request) {
    QStringList lines{QString(),       request.title, QString(),
                      request.message, QString(),     QStringLiteral("Options:")};
    for (qsizetype index = 0; index < request.options.size(); ++index)
        lines << QStringLiteral("  [%1] %2").arg(QString::number(index + 1), request.options[index].title);
    lines << QStringLiteral("Reply with a number or option label (empty = cancel):");
    return lines;
}

CLIDecisionAnswer matchCLIDecisionAnswer(const CLIDecisionRequest& request, const QString& answer) {
    const QString trimmed = answer.trimmed();
    bool isNumber = false;
    const qlonglong number = trimmed.toLongLong(&isNumber);
    if (isNumber && number >= 1 && number <= request.options.size())
        return {CLIDecisionAnswer::Kind::option, qsizetype(number - 1)};
    const QString lowered = trimmed.toLower();
    if (!lowered.isEmpty()) {
        for (qsizetype index = 0; index < request.options.size(); ++index) {
            const auto& option = request.options[index];
            const QString title = option.title.toLower();
            if (option.id.toLower() == lowered || title == lowered || title.startsWith(lowered))
                return {CLIDecisionAnswer::Kind::option, index};
        }
    }
    if (request.textInputKey && !trimmed.isEmpty())
        return {CLIDecisionAnswer::Kind::text, -1, trimmed};
    return {};
}

} // namespace corvane
