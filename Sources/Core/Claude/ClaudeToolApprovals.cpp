/*
 * Settles a tool call by asking the user through a handler and turning the reply into an allow or
 * a deny. An ordinary tool is first looked up among the session's standing approvals; failing
 * that, its whole input is rendered as readable text and put as one request with approve, approve
 * always and cancel. AskUserQuestion takes another path: its questions go to the handler one at a
 * time, and the collected answers are added to the input that is allowed. The per-session
 * approvals are the one state kept between calls, written after the user has replied.
 */
#include "Claude/ClaudeToolApprovals.h"

#include "Platform/LooseJsonValues.h"
#include "Platform/RevealedText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace corvane {

namespace {

// One selectable answer; the description stays empty when the option has none as text.
struct QuestionChoice {
    QString label;
    QString description;
};

// All or nothing: a single element that is not an object rejects the whole array, so [{}, 3] gives
// nothing, while [] gives an empty array. Callers can then use toObject() on each element without
// a check.
std::optional<QJsonArray> objectArray(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array)
        if (!element.isObject())
            return std::nullopt;
    return array;
}

// Works on its own copy of the input; an "answers" member already there is replaced.
QJsonObject withAnswers(QJsonObject input, const QJsonObject& answers) {
    input.insert(QStringLiteral("answers"), answers);
    return input;
}

// Builds the request for one question. The key travels in each option's decision and in
// textInputKey, because askUserQuestion looks the reply up under that same key.
CodexUserInputRequest questionRequest(const QJsonObject& question, const QString& key) {
    const QJsonValue questionValue = question.value(QLatin1String("question"));
    const QJsonValue headerValue = question.value(QLatin1String("header"));
    const QString text =
        questionValue.isString() ? questionValue.toString() : QStringLiteral("Claude question");
    const QString title = headerValue.isString() ? headerValue.toString() : QStringLiteral("Claude question");
    const bool multiSelect = question.value(QLatin1String("multiSelect")).toBool(false);

    QList<QuestionChoice> choices;
    // Options that are missing or malformed count as none, which opens the text reply below.
    for (const QJsonValue& value :
         objectArray(question.value(QLatin1String("options"))).value_or(QJsonArray())) {
        const QJsonObject option = value.toObject();
        // The label is both the button's text and the answer sent back, so an option without one
        // cannot be offered.
        if (!option.value(QLatin1String("label")).isString())
            continue;
        choices << QuestionChoice{option.value(QLatin1String("label")).toString(),
                                  option.value(QLatin1String("description")).toString()};
    }
    // With no choices, Cancel would be the only way to respond, so text is allowed whatever the
    // flags say.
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
    // The ids number the choices that were kept: labels A, none, B give q0 for A and q1 for B. The
    // answer carries the label, not the id.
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

// Every member of the call, the ones that say what it acts on first. A text keeps its lines, each behind a
// bar under its name; the agent's own words about the call (a description, a reason) are one line each, so
// they can add no line that looks like a member; anything else is its JSON.
void addToolInput(RevealedQuestion& question, const QJsonObject& input) {
    static const QStringList leading{QStringLiteral("command"),       QStringLiteral("file_path"),
                                     QStringLiteral("notebook_path"), QStringLiteral("path"),
                                     QStringLiteral("url"),           QStringLiteral("query"),
                                     QStringLiteral("pattern")};
    static const QStringList prose{QStringLiteral("description"), QStringLiteral("reason")};
    QStringList keys;
    // Listed members come first in this fixed order, then the others in the sorted order of
    // QJsonObject::keys(): timeout, command and description are shown as command, description,
    // timeout.
    for (const QString& key : leading)
        if (input.contains(key))
            keys << key;
    for (const QString& key : input.keys())
        if (!leading.contains(key))
            keys << key;
    for (const QString& key : keys) {
        const QJsonValue value = input.value(key);
        const QString what = key == u"command" && value.isString() ? QStringLiteral("The command")
                                                                   : QStringLiteral("The call's ") + key;
        // The last branch takes booleans, numbers and null. Seventeen significant digits are
        // enough to tell any two doubles apart, so 0.1 appears as 0.10000000000000001 rather than
        // rounded.
        if (value.isString() && prose.contains(key))
            question.field(key, value.toString(), what);
        else if (value.isString())
            question.block(key, value.toString(), what);
        else if (value.isObject() || value.isArray())
            question.block(
                key,
                QString::fromUtf8(value.isObject()
                                      ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented)
                                      : QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented))
                    .trimmed(),
                what);
        else
            question.field(key,
                           value.isBool()
                               ? (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                           : value.isDouble() ? QString::number(value.toDouble(), 'g', 17)
                                              : QStringLiteral("null"),
                           what);
    }
    if (keys.isEmpty())
        question.line(QStringLiteral("(no input)"));
}

} // namespace

// The parameters are taken by value so that the coroutine's frame owns them while it waits for the
// user.
QCoro::Task<ClaudeToolDecision> ClaudeToolApprovals::decide(QString toolName, QJsonObject input,
                                                            QString sessionID,
                                                            ClaudeDecisionHandler handler) {
    // Comes before the standing approvals: a question needs its answers, and a plain allow would
    // return the input without them.
    if (toolName == QLatin1String("AskUserQuestion"))
        co_return co_await askUserQuestion(std::move(input), std::move(handler));
    // The match is on session and tool name alone; the input plays no part in it.
    if (isApprovedForSession(sessionID, toolName))
        co_return ClaudeToolDecision::allow(input);

    CodexUserInputRequest request;
    request.title = QStringLiteral("Claude approval");
    RevealedQuestion question;
    question
        .field(QString(), QStringLiteral("Claude wants to use ") + toolName + QLatin1Char('.'),
               QStringLiteral("The tool's name"))
        .line(QString());
    addToolInput(question, input);
    request.message = question.text();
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
    // Taken before the wait, since afterwards this object may be gone and its members must not be
    // touched unchecked.
    const auto alive = m_life.watch();
    const CodexUserDecision decision = co_await handler(std::move(request));

    if (std::holds_alternative<CodexUserDecision::Accept>(decision.value))
        co_return ClaudeToolDecision::allow(input);
    if (std::holds_alternative<CodexUserDecision::AcceptForSession>(decision.value)) {
        // Without the approvals object there is nowhere to remember the choice, but this one call
        // is still allowed.
        if (alive)
            m_sessionApprovedTools[sessionID].insert(toolName);
        co_return ClaudeToolDecision::allow(input);
    }
    // No option above yields Decline, but a handler that decides by its own rules may return it.
    if (std::holds_alternative<CodexUserDecision::Decline>(decision.value))
        co_return ClaudeToolDecision::deny(QStringLiteral("User denied ") + toolName + QLatin1Char('.'));
    if (std::holds_alternative<CodexUserDecision::Cancel>(decision.value))
        co_return ClaudeToolDecision::deny(QStringLiteral("User cancelled ") + toolName + QLatin1Char('.'));
    // Any other kind of decision, such as ToolAnswers, ends as a denial, so only the two explicit
    // approvals let the call run.
    co_return ClaudeToolDecision::deny(QStringLiteral("User response was not valid for ") + toolName +
                                       QLatin1Char('.'));
}

// Asks in array order, each question waiting for the one before. The first reply that is not an
// answer denies the whole call and drops the answers already given. Being static, it depends on no
// object that could go during a wait.
QCoro::Task<ClaudeToolDecision> ClaudeToolApprovals::askUserQuestion(QJsonObject input,
                                                                     ClaudeDecisionHandler handler) {
    const auto questions = objectArray(input.value(QLatin1String("questions")));
    QJsonObject answers;
    // Missing or malformed questions mean no rounds at all, and the call is allowed with an empty
    // "answers" object.
    for (const QJsonValue& value : questions.value_or(QJsonArray())) {
        const QJsonObject question = value.toObject();
        const QString key = questionAnswerKey(question);
        const CodexUserDecision decision = co_await handler(questionRequest(question, key));
        if (const auto* tool = std::get_if<CodexUserDecision::ToolAnswers>(&decision.value)) {
            // Only the first text given for the key is kept. A reply with nothing under the key
            // leaves that question out of the answers and moves on to the next; two questions
            // sharing a key leave the later answer.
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

// Gives the same text as the approval request, without its opening sentence naming the tool.
QString toolInputSummary(const QJsonObject& input) {
    RevealedQuestion question;
    addToolInput(question, input);
    return question.text();
}

// Takes the first of id and question that is text and not blank, trimmed: a blank id with the
// question " Which? " gives "Which?". A numeric id is passed over, and "answer" is the last
// resort, so the key is never empty.
QString questionAnswerKey(const QJsonObject& question) {
    for (const char* key : {"id", "question"})
        if (const QJsonValue value = question.value(QLatin1String(key));
            value.isString() && !value.toString().trimmed().isEmpty())
            return value.toString().trimmed();
    return QStringLiteral("answer");
}

} // namespace corvane
