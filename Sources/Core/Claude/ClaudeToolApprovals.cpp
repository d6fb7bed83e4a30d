#include "Claude/ClaudeToolApprovals.h"

#include "Platform/LooseJsonValues.h"
#include "Platform/RevealedText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace corvane {

namespace {

struct QuestionChoice {
    QString label;
    QString description;
};

std::optional<QJsonArray> objectArray(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array)
        if (!element.isObject())
            return std::nullopt;
    return array;
}

QJsonObject withAnswers(QJsonObject input, const QJsonObject& answers) {
    input.insert(QStringLiteral("answers"), answers);
    return input;
}

CodexUserInputRequest questionRequest(const QJsonObject& question, const QString& key) {
    const QJsonValue questionValue = question.value(QLatin1String("question"));
    const QJsonValue headerValue = question.value(QLatin1String("header"));
    const QString text =
        questionValue.isString() ? questionValue.toString() : QStringLiteral("Claude question");
    const QString title = headerValue.isString() ? headerValue.toString() : QStringLiteral("Claude question");
    const bool multiSelect = question.value(QLatin1String("multiSelect")).toBool(false);

    QList<QuestionChoice> choices;
    for (const QJsonValue& value :
         objectArray(question.value(QLatin1String("options"))).value_or(QJsonArray())) {
        const QJsonObject option = value.toObject();
        if (!option.value(QLatin1String("label")).isString())
            continue;
        choices << QuestionChoice{option.value(QLatin1String("label")).toString(),
                                  option.value(QLatin1String("description")).toString()};
    }
    bool allowsText = choices.isEmpty();
    for (const char* flag : {"allowTextInput", "allowsTextInput", "allowFreeform", "freeform"})
        allowsText = allowsText || jsonBoolValue(question.value(QLatin1String(flag)));

    QStringList lines{text};
    if (multiSelect)
        lines << QString()
              << QStringLiteral(
                     "Choose one option to continue. Multiple selections are not supported here yet.");
    if (!choices.isEmpty()) {
        lines << QString() << QStringLiteral("Options:");
        for (const QuestionChoice& choice : choices)
            lines << QStringLiteral("- ") + choice.label +
                         (choice.description.isEmpty() ? QString()
                                                       : QStringLiteral(": ") + choice.description);
    }
    if (allowsText)
        lines << QString() << QStringLiteral("You can also send a text reply.");

    CodexUserInputRequest request;
    request.title = title;
    request.message = lines.join(QLatin1Char('\n'));
    for (qsizetype i = 0; i < choices.size(); ++i)
        request.options << CodexUserDecisionOption{
            QStringLiteral("q") + QString::number(i), choices[i].label,
            CodexUserDecision{CodexUserDecision::ToolAnswers{{{key, QStringList{choices[i].label}}}}}};
    request.options << CodexUserDecisionOption{QStringLiteral("cancel"), QStringLiteral("Cancel"),
                                               CodexUserDecision{CodexUserDecision::Cancel{}}};
    if (allowsText) {
        request.textInputKey = key;
        if (const QString placeholder = text.trimmed(); !placeholder.isEmpty())
            request.textInputPlaceholder = placeholder;
    }
    return request;
}

} // namespace

QCoro::Task<ClaudeToolDecision> ClaudeToolApprovals::decide(QString toolName, QJsonObject input,
                                                            QString sessionID,
                                                            ClaudeDecisionHandler handler) {
    if (toolName == QLatin1String("AskUserQuestion"))
        co_return co_await askUserQuestion(std::move(input), std::move(handler));
    if (isApprovedForSession(sessionID, toolName))
        co_return ClaudeToolDecision::allow(input);

    CodexUserInputRequest request;
    request.title = QStringLiteral("Claude approval");
    request.message =
        QStringLiteral("Claude wants to use ") + toolName + QStringLiteral(".\n\n") + toolInputSummary(input);
    request.options = {
        {QStringLiteral("accept"), QStringLiteral("Approve"), CodexUserDecision{CodexUserDecision::Accept{}}},
        {QStringLiteral("session"), QStringLiteral("Approve always"),
         CodexUserDecision{CodexUserDecision::AcceptForSession{}}},
        {QStringLiteral("cancel"), QStringLiteral("Cancel"), CodexUserDecision{CodexUserDecision::Cancel{}}}};
    // Only Bash runs its "command" as a command line; another tool's member of that name means what that
    // tool makes of it.
    if (const QJsonValue command = input.value(QLatin1String("command"));
        toolName == QLatin1String("Bash") && command.isString())
        request.command = command.toString();
    const auto alive = m_life.watch();
    const CodexUserDecision decision = co_await handler(std::move(request));

    if (std::holds_alternative<CodexUserDecision::Accept>(decision.value))
        co_return ClaudeToolDecision::allow(input);
    if (std::holds_alternative<CodexUserDecision::AcceptForSession>(decision.value)) {
        if (alive)
            m_sessionApprovedTools[sessionID].insert(toolName);
        co_return ClaudeToolDecision::allow(input);
    }
    if (std::holds_alternative<CodexUserDecision::Decline>(decision.value))
        co_return ClaudeToolDecision::deny(QStringLiteral("User denied ") + toolName + QLatin1Char('.'));
    if (std::holds_alternative<CodexUserDecision::Cancel>(decision.value))
        co_return ClaudeToolDecision::deny(QStringLiteral("User cancelled ") + toolName + QLatin1Char('.'));
    co_return ClaudeToolDecision::deny(QStringLiteral("User response was not valid for ") + toolName +
                                       QLatin1Char('.'));
}

QCoro::Task<ClaudeToolDecision> ClaudeToolApprovals::askUserQuestion(QJsonObject input,
                                                                     ClaudeDecisionHandler handler) {
    const auto questions = objectArray(input.value(QLatin1String("questions")));
    QJsonObject answers;
    for (const QJsonValue& value : questions.value_or(QJsonArray())) {
        const QJsonObject question = value.toObject();
        const QString key = questionAnswerKey(question);
        const CodexUserDecision decision = co_await handler(questionRequest(question, key));
        if (const auto* tool = std::get_if<CodexUserDecision::ToolAnswers>(&decision.value)) {
            if (const QStringList given = tool->answers.value(key); !given.isEmpty())
                answers.insert(key, given.first());
            continue;
        }
        if (std::holds_alternative<CodexUserDecision::Decline>(decision.value))
            co_return ClaudeToolDecision::deny(QStringLiteral("User declined Claude's question."));
        if (std::holds_alternative<CodexUserDecision::Cancel>(decision.value))
            co_return ClaudeToolDecision::deny(QStringLiteral("User cancelled Claude's question."));
        co_return ClaudeToolDecision::deny(
            QStringLiteral("User response was not valid for Claude's question."));
    }
    co_return ClaudeToolDecision::allow(withAnswers(std::move(input), answers));
}

QString toolInputSummary(const QJsonObject& input) {
    if (const QJsonValue command = input.value(QLatin1String("command")); command.isString()) {
        const RevealedText shown = revealHiddenCharacters(command.toString());
        QString summary = QStringLiteral("command: ") + shown.text;
        if (const QJsonValue description = input.value(QLatin1String("description"));
            description.isString() && !description.toString().trimmed().isEmpty())
            summary += QStringLiteral("\ndescription: ") + description.toString();
        if (shown.revealed)
            summary += QLatin1Char('\n') + hiddenCharactersNotice(QStringLiteral("The command"));
        return summary;
    }
    const std::pair<const char*, const char*> labelled[] = {
        {"file_path", "file"}, {"url", "url"}, {"query", "query"}};
    for (const auto& [key, label] : labelled)
        if (const QJsonValue value = input.value(QLatin1String(key)); value.isString()) {
            const RevealedText shown = revealHiddenCharacters(value.toString());
            QString summary = QLatin1String(label) + QStringLiteral(": ") + shown.text;
            if (shown.revealed)
                summary +=
                    QLatin1Char('\n') + hiddenCharactersNotice(QStringLiteral("The ") + QLatin1String(label));
            return summary;
        }
    // What the call would do lies anywhere in its input: all of it is shown.
    const RevealedText shown = revealHiddenCharacters(
        QString::fromUtf8(QJsonDocument(input).toJson(QJsonDocument::Indented)).trimmed());
    return shown.revealed
               ? shown.text + QLatin1Char('\n') + hiddenCharactersNotice(QStringLiteral("The call"))
               : shown.text;
}

QString questionAnswerKey(const QJsonObject& question) {
    for (const char* key : {"id", "question"})
        if (const QJsonValue value = question.value(QLatin1String(key));
            value.isString() && !value.toString().trimmed().isEmpty())
            return value.toString().trimmed();
    return QStringLiteral("answer");
}

} // namespace corvane
