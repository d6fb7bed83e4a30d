/*
 * Turns a request from the app-server into a question for the user, and the user's decision into
 * the JSON reply. handleAppServerRequest picks a builder by method name, and the builder returns a
 * title, a message, the options and, where text is accepted, the key for it. Each option carries a
 * CodexUserDecision, which answerServerRequest translates into the words the same method expects,
 * so both functions have to know the same method names. The run state is read for one purpose: a
 * file-change approval names an item, and its changes must have been stored from the item's
 * earlier notification.
 */
#include "Codex/CodexServerRequests.h"

#include "Codex/CodexJsonReaders.h"
#include "Platform/RevealedText.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <algorithm>

namespace corvane {

namespace {

using Decision = CodexUserDecision;

// Shared by command, file-change and permission approvals. The reply to these is built from the
// decision an option carries, not from its id or label, so the labels can be reworded without
// touching the protocol.
QList<CodexUserDecisionOption> approvalOptions() {
    return {{QStringLiteral("accept"), QStringLiteral("Approve once"), {Decision::Accept{}}},
            {QStringLiteral("session"), QStringLiteral("Approve session"), {Decision::AcceptForSession{}}},
            {QStringLiteral("decline"), QStringLiteral("Deny"), {Decision::Decline{}}},
            {QStringLiteral("cancel"), QStringLiteral("Cancel turn"), {Decision::Cancel{}}}};
}

// For an elicitation that could not be turned into a form: there is no field to fill in, so the
// user can only turn it down or cancel.
QList<CodexUserDecisionOption> mcpInputOptions() {
    return {{QStringLiteral("decline"), QStringLiteral("Decline"), {Decision::Decline{}}},
            {QStringLiteral("cancel"), QStringLiteral("Cancel"), {Decision::Cancel{}}}};
}

// Used where the real answer is a listed choice or a text reply, and as the one way out when a
// request is not understood.
QList<CodexUserDecisionOption> cancelOnlyOptions() {
    return {{QStringLiteral("cancel"), QStringLiteral("Cancel"), {Decision::Cancel{}}}};
}

// Tells a missing or non-string member from an empty string, which comes back as present. The
// fallback texts of the callers therefore replace a member that is absent or of another type, not
// one that is there but empty.
std::optional<QString> textOf(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QString::fromLatin1(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// An argument as a shell word that a shell reads back as the same argument: as it stands when it holds
// nothing a shell reads, otherwise single-quoted (a single quote in it as `'"'"'`).
QString shellWord(const QString& argument) {
    // The anchors cover the whole argument, including a line break at its end, which `$` would let
    // through. An empty argument does not match either and comes out as '', so it keeps its place
    // in the line.
    static const QRegularExpression plain(QStringLiteral(R"(\A[A-Za-z0-9_@%+=:,./-]+\z)"));
    if (plain.match(argument).hasMatch())
        return argument;
    // The quoted part is closed, the quote is written inside double quotes, and a new quoted part
    // is opened: it's becomes 'it'"'"'s'.
    return u'\'' + QString(argument).replace(u'\'', QStringLiteral(R"('"'"')")) + u'\'';
}

// The command line of a command approval: a text, or an argument list as the shell line that runs the
// same program with the same arguments. Joined with bare spaces, `["bash", "-lc", "CorvaneCLI", "memory"]`
// would read as a wrapped memory command, while the shell runs a bare `CorvaneCLI` with `memory` as its
// `$0`: the user, and the rules that answer for the user, see where every argument starts and ends.
std::optional<QString> approvalCommandLine(const QJsonObject& params) {
    const QJsonValue command = params.value(QStringLiteral("command"));
    if (command.isString())
        return command.toString();
    if (!command.isArray())
        return std::nullopt;
    QStringList parts;
    for (const QJsonValue& part : command.toArray()) {
        // One element that is not a string voids the whole command. Skipping it would show the
        // user a line that differs from the one up for approval.
        if (!part.isString())
            return std::nullopt;
        parts << shellWord(part.toString());
    }
    // ["rm", "my file"] gives rm 'my file', which is plainly two words and not three.
    return parts.join(u' ');
}

CodexUserInputRequest commandApprovalRequest(const QJsonObject& params) {
    const std::optional<QString> command = approvalCommandLine(params);
    RevealedQuestion question;
    question.line(QStringLiteral("Codex wants to run a command."))
        .field(QStringLiteral("cwd"), textOf(params, "cwd").value_or(QStringLiteral("(unknown cwd)")),
               QStringLiteral("The folder"))
        .block(QStringLiteral("command"), command.value_or(QStringLiteral("(unknown command)")),
               QStringLiteral("The command"));
    if (const auto reason = textOf(params, "reason"))
        question.field(QStringLiteral("reason"), *reason, QStringLiteral("The reason"));
    CodexUserInputRequest request{QStringLiteral("Codex command approval"), question.text(),
                                  approvalOptions(), std::nullopt, std::nullopt};
    // Takes the optional itself, not the "(unknown command)" wording of the question, so code that
    // reads the field does not mistake that placeholder for a command.
    request.command = command;
    return request;
}

// The order of the keys is their priority. A key whose value is not a string is skipped and the
// search goes on with the next one.
std::optional<QString> firstText(const QCborMap& map, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (const QCborValue value = map.value(QLatin1String(key)); value.isString())
            return value.toString();
    return std::nullopt;
}

// Every file of the patch, each by its whole path (and the one it moves to), with all it writes there.
void addFileChanges(RevealedQuestion& question, const QList<QCborMap>& changes) {
    const QString what = QStringLiteral("A change");
    question.line(QStringLiteral("Codex wants to apply file changes to ") + QString::number(changes.size()) +
                  (changes.size() == 1 ? QStringLiteral(" file:") : QStringLiteral(" files:")));
    for (const QCborMap& change : changes) {
        const QCborValue kind = change.value(QStringLiteral("kind"));
        // Uses the whole path, where fileChangeRequestText abbreviates it, because the user is
        // deciding here which file gets written.
        question.field(
            QStringLiteral("- ") + changeKindLabel(kind.toJsonValue()),
            firstText(change, {"path", "filePath", "file_path"}).value_or(QStringLiteral("(unknown path)")),
            what);
        // A kind that is a plain string becomes an empty map here, so the lookup finds no move and
        // the line is left out.
        if (const QCborValue moved = kind.toMap().value(QStringLiteral("move_path")); moved.isString())
            question.field(QStringLiteral("  moves to"), moved.toString(), what);
        if (const auto counts = changeCountsText(change))
            question.line(QStringLiteral("  ") + *counts);
        // A diff already shows both sides, so the before and after texts are skipped. Without one,
        // each side that is present gets its own block: a new file may have just an "after".
        if (const auto diff = changeDiffText(change)) {
            question.block(QStringLiteral("diff"), *diff, what);
            continue;
        }
        const auto before = firstText(
            change, {"oldText", "old_text", "oldString", "old_string", "before", "previous", "from"});
        const auto after =
            firstText(change, {"newText", "new_text", "newString", "new_string", "after", "updated", "to"});
        if (before)
            question.block(QStringLiteral("before"), *before, what);
        if (after)
            question.block(QStringLiteral("after"), *after, what);
    }
}

// Joins the request to the changes that itemStarted or itemCompleted stored under the same item
// id. If none are stored, or the stored list is empty, the message falls back to a general line;
// the reason and the grant root are added in both cases.
QString fileChangeApprovalMessage(const QJsonObject& params, const CodexAppServerRunState& state) {
    const QString itemID = textOf(params, "itemId").value_or(QString());
    RevealedQuestion question;
    const auto stored = state.fileChangesByItemID.constFind(itemID);
    if (stored != state.fileChangesByItemID.constEnd() && !stored->isEmpty())
        addFileChanges(question, *stored);
    else
        question.line(QStringLiteral("Codex wants to apply file changes."));
    if (const auto reason = textOf(params, "reason"))
        question.field(QStringLiteral("reason"), *reason, QStringLiteral("The reason"));
    if (const auto root = textOf(params, "grantRoot"))
        question.field(QStringLiteral("grant root"), *root, QStringLiteral("A path"));
    return question.text();
}

QString permissionMessage(const QJsonObject& params) {
    // The permissions name the folders and commands they open.
    RevealedQuestion question;
    // Shows the same "permissions" member that answerServerRequest grants back in full on
    // approval. Keep the two in step, so that what the user reads is what is granted.
    question.line(QStringLiteral("Codex requests additional permissions."))
        .block(QStringLiteral("permissions"), errorPayloadText(params.value(QStringLiteral("permissions"))),
               QStringLiteral("The permissions"));
    if (const auto reason = textOf(params, "reason"))
        question.field(QStringLiteral("reason"), *reason, QStringLiteral("The reason"));
    return question.text();
}

// All or nothing: [{...}, 3] gives an empty list, the same as a value that is not an array.
// Callers take an empty list as "not provided", so a damaged list is not shown in part.
QList<QJsonObject> objectArray(const QJsonValue& value) {
    if (!value.isArray())
        return {};
    QList<QJsonObject> objects;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject())
            return {};
        objects << element.toObject();
    }
    return objects;
}

// Tries the display name first, then the plain name, then the word "value", so a parameter without
// a usable name still gets a heading.
QString toolParamName(const QJsonObject& entry) {
    return nonEmptyStringValue(entry.value(QStringLiteral("display_name")))
        .value_or(nonEmptyStringValue(entry.value(QStringLiteral("name"))).value_or(QStringLiteral("value")));
}

} // namespace

// Builds the question from the first entry of "questions". Each choice becomes an option whose
// decision already holds the finished answer, and free text is offered beside the choices or in
// place of them.
CodexUserInputRequest toolUserInputRequest(const QJsonObject& params) {
    const QList<QJsonObject> questions = objectArray(params.value(QStringLiteral("questions")));
    if (questions.isEmpty())
        return {QStringLiteral("Codex input request"),
                QStringLiteral("Codex requested user input, but no question payload was provided."),
                cancelOnlyOptions(), std::nullopt, std::nullopt};
    const QJsonObject& q = questions.first();
    const QString id = textOf(q, "id").value_or(QStringLiteral("answer"));
    const QString title = textOf(q, "header").value_or(QStringLiteral("Codex input request"));
    const QString question = textOf(q, "question").value_or(QStringLiteral("Choose an option."));
    const QList<QJsonObject> choices = objectArray(q.value(QStringLiteral("options")));

    // Without choices a text reply is the one way to answer, so it is allowed whatever the flags
    // say. This includes a list of choices that objectArray rejected.
    bool freeText = choices.isEmpty();
    if (!freeText) {
        // The first of these names that is present decides, even when its value is false; the
        // later ones are then not looked at. With none of them present, choices alone are offered.
        for (const char* key : {"allowTextInput", "allowsTextInput", "allowFreeform", "freeform"}) {
            const QString name = QString::fromLatin1(key);
            if (q.contains(name)) {
                freeText = jsonBoolValue(q.value(name));
                break;
            }
        }
    }

    QStringList lines{question};
    QList<CodexUserDecisionOption> options;
    for (qsizetype i = 0; i < choices.size(); ++i) {
        // Numbers shown to the user start at 1 and option ids at 0: the first choice without a
        // label reads "1. Option 1" and has the id "opt0".
        const QString label =
            textOf(choices[i], "label").value_or(QStringLiteral("Option ") + QString::number(i + 1));
        QString line = QString::number(i + 1) + QStringLiteral(". ") + label;
        if (const auto description = textOf(choices[i], "description");
            description && !description->isEmpty())
            line += QStringLiteral(" - ") + *description;
        lines << line;
        // The label itself is the answer sent back, keyed by the question's id: picking "Yes" for
        // the question "q1" ends up as {"answers": {"q1": {"answers": ["Yes"]}}}. A change to the
        // label's wording therefore changes the reply, while the description is for display.
        options << CodexUserDecisionOption{QStringLiteral("opt") + QString::number(i),
                                           label,
                                           {Decision::ToolAnswers{{{id, QStringList{label}}}}}};
    }
    if (freeText)
        lines << QString() << QStringLiteral("You can also send a text reply.");
    options << cancelOnlyOptions();

    CodexUserInputRequest request{title, lines.join(u'\n'), options, std::nullopt, std::nullopt};
    // The key is left unset when free text is not accepted or the id is blank, since a reply needs
    // a name to be filed under.
    if (freeText && !id.trimmed().isEmpty())
        request.textInputKey = id.trimmed();
    if (!question.trimmed().isEmpty())
        request.textInputPlaceholder = question.trimmed();
    return request;
}

// Accepts a single word or a list of words. Unknown words are dropped, so ["session", "week"]
// gives just session, and a value of another type gives an empty list. Repeats are kept, which
// does no harm as the caller asks whether the list is empty or contains a value.
QList<CodexMCPApprovalPersistence> mcpApprovalPersistenceOptions(const QJsonValue& value) {
    const auto one = [](const QJsonValue& v) -> std::optional<CodexMCPApprovalPersistence> {
        if (v == QJsonValue(QStringLiteral("session")))
            return CodexMCPApprovalPersistence::session;
        if (v == QJsonValue(QStringLiteral("always")))
            return CodexMCPApprovalPersistence::always;
        return std::nullopt;
    };
    QList<CodexMCPApprovalPersistence> result;
    if (value.isString()) {
        if (const auto p = one(value))
            result << *p;
    } else if (value.isArray()) {
        for (const QJsonValue& element : value.toArray())
            if (const auto p = one(element))
                result << *p;
    }
    return result;
}

// True when the form has nothing to fill in: the type must be "object", and "properties" and
// "required" may be missing or empty. {"type": "object"} passes, while the same schema with
// "required": ["name"] does not, since the server then expects a value.
bool isEmptyObjectSchema(const QJsonValue& value) {
    if (!value.isObject())
        return false;
    const QJsonObject schema = value.toObject();
    if (schema.value(QStringLiteral("type")) != QJsonValue(QStringLiteral("object")))
        return false;
    const QJsonValue properties = schema.value(QStringLiteral("properties"));
    const QJsonValue required = schema.value(QStringLiteral("required"));
    return (!properties.isObject() || properties.toObject().isEmpty()) &&
           (!required.isArray() || required.toArray().isEmpty());
}

// Recognises an elicitation that asks for consent and not for data. Returning nothing is not a
// failure: handleAppServerRequest then tries the request as an input form.
std::optional<CodexUserInputRequest> mcpToolApprovalRequest(const QJsonObject& params) {
    if (params.value(QStringLiteral("mode")) != QJsonValue(QStringLiteral("form")) ||
        !isEmptyObjectSchema(params.value(QStringLiteral("requestedSchema"))))
        return std::nullopt;
    const QJsonObject meta = params.value(QStringLiteral("_meta")).toObject();
    const auto persistence = mcpApprovalPersistenceOptions(meta.value(QStringLiteral("persist")));
    const bool isToolCall =
        meta.value(QStringLiteral("codex_approval_kind")) == QJsonValue(QStringLiteral("mcp_tool_call"));
    // The default wording contains "allow", so a request with an empty schema and no message of
    // its own passes the test below as an approval.
    const QString message = nonEmptyStringValue(params.value(QStringLiteral("message")))
                                .value_or(QStringLiteral("Allow this MCP tool call?"));
    // Any one of three signs is enough: an offer to remember the answer, the word "allow" in the
    // message in any case, or the tool-call mark in "_meta".
    if (persistence.isEmpty() && !message.contains(QStringLiteral("allow"), Qt::CaseInsensitive) &&
        !isToolCall)
        return std::nullopt;
    const QString server = nonEmptyStringValue(params.value(QStringLiteral("serverName")))
                               .value_or(QStringLiteral("Unknown server"));
    // A tool without a title is shown under its server's name, so the Tool line still has
    // something to tell.
    const QString tool = nonEmptyStringValue(meta.value(QStringLiteral("tool_title"))).value_or(server);
    const auto description = nonEmptyStringValue(meta.value(QStringLiteral("tool_description")));

    // Each part is the server's to word, so each is revealed and kept to its own lines: none can pass for
    // another, nor for a parameter.
    RevealedQuestion question;
    question.field(QString(), message, QStringLiteral("The message"))
        .line(QString())
        .field(QStringLiteral("Server"), server, QStringLiteral("The server"))
        .field(QStringLiteral("Tool"), tool, QStringLiteral("The tool"));
    if (const QList<QJsonObject> parameters = objectArray(meta.value(QStringLiteral("tool_params_display")));
        !parameters.isEmpty()) {
        // The heading is written only with parameters to follow. If one entry of the list is not
        // an object, objectArray gives none and the whole section is left out.
        question.line(QString()).line(QStringLiteral("Parameters:"));
        for (const QJsonObject& entry : parameters)
            question.block(toolParamName(entry), errorPayloadText(entry.value(QStringLiteral("value"))),
                           QStringLiteral("A parameter"));
    }
    if (description)
        question.line(QString()).field(QStringLiteral("Description"), *description,
                                       QStringLiteral("The description"));

    // "Allow once" carries no persistence, which elicitationResult sends as a null "_meta".
    QList<CodexUserDecisionOption> options{
        {QStringLiteral("accept"), QStringLiteral("Allow once"), {Decision::MCPToolApproval{std::nullopt}}}};
    // The lasting choices appear only when the server listed them under "persist", so the user
    // cannot pick a scope that the server did not offer.
    if (persistence.contains(CodexMCPApprovalPersistence::session))
        options << CodexUserDecisionOption{QStringLiteral("session"),
                                           QStringLiteral("Allow session"),
                                           {Decision::MCPToolApproval{CodexMCPApprovalPersistence::session}}};
    if (persistence.contains(CodexMCPApprovalPersistence::always))
        options << CodexUserDecisionOption{QStringLiteral("always"),
                                           QStringLiteral("Always allow"),
                                           {Decision::MCPToolApproval{CodexMCPApprovalPersistence::always}}};
    options << CodexUserDecisionOption{
        QStringLiteral("decline"), QStringLiteral("Deny"), {Decision::Decline{}}};
    options << CodexUserDecisionOption{
        QStringLiteral("cancel"), QStringLiteral("Cancel"), {Decision::Cancel{}}};
    return CodexUserInputRequest{QStringLiteral("MCP tool approval"), question.text(), options, std::nullopt,
                                 std::nullopt};
}

// Reduces a form to one text reply. The work lies in choosing which field of the schema the reply
// belongs to, because elicitationResult copies the keys of the answers into the content unchanged.
std::optional<CodexUserInputRequest> mcpInputRequest(const QJsonObject& params) {
    if (params.value(QStringLiteral("mode")) != QJsonValue(QStringLiteral("form")))
        return std::nullopt;
    const QJsonObject schema = params.value(QStringLiteral("requestedSchema")).toObject();
    const QJsonObject properties = schema.value(QStringLiteral("properties")).toObject();
    QStringList required;
    if (const QJsonValue list = schema.value(QStringLiteral("required")); list.isArray()) {
        for (const QJsonValue& element : list.toArray()) {
            if (!element.isString()) {
                // A list with a non-string element is not relied on at all. Leaving the loop here
                // keeps later strings from refilling it, and the choice falls to the properties.
                required.clear();
                break;
            }
            required << element.toString();
        }
    }
    // The first required field wins, then the first property by name, then this default. With
    // properties "b" and "a" the key is "a", but with "required": ["b"] it is "b".
    QString key = QStringLiteral("response");
    if (!required.isEmpty()) {
        key = required.first();
    } else if (!properties.isEmpty()) {
        QStringList names = properties.keys();
        // Sorting makes the choice depend on the names alone, so the same schema gives the same
        // key each time.
        std::sort(names.begin(), names.end());
        key = names.first();
    }
    // The message comes first, then the title, then a general prompt. The text found also serves
    // as the placeholder of the input field further down.
    const QString message = nonEmptyStringValue(params.value(QStringLiteral("message")))
                                .value_or(nonEmptyStringValue(params.value(QStringLiteral("title")))
                                              .value_or(QStringLiteral("Send a text reply to continue.")));
    QStringList parts{message};
    if (const auto server = nonEmptyStringValue(params.value(QStringLiteral("serverName"))))
        parts << QStringLiteral("Server: ") + *server;
    CodexUserInputRequest request{QStringLiteral("MCP input request"), parts.join(QStringLiteral("\n\n")),
                                  cancelOnlyOptions(), std::nullopt, std::nullopt};
    if (!key.trimmed().isEmpty())
        request.textInputKey = key.trimmed();
    if (!message.trimmed().isEmpty())
        request.textInputPlaceholder = message.trimmed();
    return request;
}

// Gives a request for every method, so the caller has something to put to the user even when the
// method is unknown. The state is only read here; the notifications are what fill it.
CodexUserInputRequest handleAppServerRequest(const QString& method, const QJsonObject& params,
                                             const CodexAppServerRunState& state) {
    if (method == u"item/commandExecution/requestApproval" || method == u"execCommandApproval")
        return commandApprovalRequest(params);
    if (method == u"item/fileChange/requestApproval" || method == u"applyPatchApproval")
        return {QStringLiteral("Codex file-change approval"), fileChangeApprovalMessage(params, state),
                approvalOptions(), std::nullopt, std::nullopt};
    if (method == u"item/permissions/requestApproval")
        return {QStringLiteral("Codex permission request"), permissionMessage(params), approvalOptions(),
                std::nullopt, std::nullopt};
    if (method == u"item/tool/requestUserInput")
        return toolUserInputRequest(params);
    if (method == u"mcpServer/elicitation/request") {
        // The approval has to be tried first. It is also a form, so mcpInputRequest would accept
        // it and ask for text where the user should get allow and deny.
        if (auto request = mcpToolApprovalRequest(params))
            return *request;
        if (auto request = mcpInputRequest(params))
            return *request;
        // Reached by elicitations whose mode is not "form". The raw payload is shown so that the
        // user can still see what was asked.
        return {QStringLiteral("MCP input request"), errorPayloadText(params), mcpInputOptions(),
                std::nullopt, std::nullopt};
    }
    // An unknown method shows its payload and offers Cancel alone; answerServerRequest has no
    // branch for such a method and replies with an empty object.
    return {QStringLiteral("Codex user input required"), errorPayloadText(params), cancelOnlyOptions(),
            std::nullopt, std::nullopt};
}

// --- answers ---

namespace {

// The same decision has two spellings: the "item/..." approvals take words such as
// "acceptForSession", the older-style execCommandApproval and applyPatchApproval take
// "approved_for_session". The caller chooses by method, and a word from the wrong set would not be
// one the method uses.
QString decisionWord(const CodexUserDecision& decision, bool legacy) {
    return std::visit(
        [legacy](const auto& d) -> QString {
            using D = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<D, Decision::AcceptForSession>)
                return legacy ? QStringLiteral("approved_for_session") : QStringLiteral("acceptForSession");
            else if constexpr (std::is_same_v<D, Decision::Decline>)
                return legacy ? QStringLiteral("denied") : QStringLiteral("decline");
            else if constexpr (std::is_same_v<D, Decision::Cancel>)
                return legacy ? QStringLiteral("abort") : QStringLiteral("cancel");
            else
                return legacy ? QStringLiteral("approved") : QStringLiteral("accept");
        },
        decision.value);
}

// Written under the same "persist" name that mcpToolApprovalRequest reads the server's offer from.
QJsonObject persistMeta(CodexMCPApprovalPersistence persistence) {
    return QJsonObject{{QStringLiteral("persist"), toString(persistence)}};
}

} // namespace

// An accepted form needs an object as its content, here an empty one because an approval has no
// fields; for other modes the content is null.
QJsonValue elicitationAcceptContent(const QJsonObject& params) {
    if (params.value(QStringLiteral("mode")) == QJsonValue(QStringLiteral("form")))
        return QJsonObject();
    return QJsonValue::Null;
}

// The reply has the same three members for each decision, with null where there is nothing to say,
// so the outcomes differ in values and not in shape.
QJsonObject elicitationResult(const QJsonObject& params, const CodexUserDecision& decision) {
    const auto result = [](const char* action, const QJsonValue& content, const QJsonValue& meta) {
        return QJsonObject{{QStringLiteral("action"), QString::fromLatin1(action)},
                           {QStringLiteral("content"), content},
                           {QStringLiteral("_meta"), meta}};
    };
    const QJsonValue accepted = elicitationAcceptContent(params);
    return std::visit(
        [&](const auto& d) -> QJsonObject {
            using D = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<D, Decision::ToolAnswers>) {
                QJsonObject content;
                // A form field takes one value, so the first answer of each list is sent and a
                // field with an empty list gets an empty string: {"color": ["red", "blue"]}
                // becomes {"color": "red"}.
                for (auto it = d.answers.begin(); it != d.answers.end(); ++it)
                    content.insert(it.key(), it.value().isEmpty() ? QString() : it.value().first());
                return result("accept", content, QJsonValue::Null);
            } else if constexpr (std::is_same_v<D, Decision::MCPToolApproval>) {
                // Both branches are made QJsonValue, as the conditional needs one common type for
                // an object and a null.
                return result("accept", accepted,
                              d.persistence ? QJsonValue(persistMeta(*d.persistence))
                                            : QJsonValue(QJsonValue::Null));
            } else if constexpr (std::is_same_v<D, Decision::Accept>) {
                return result("accept", accepted, QJsonValue::Null);
            } else if constexpr (std::is_same_v<D, Decision::AcceptForSession>) {
                // A general session approval is put in the terms of an elicitation: accepted, with
                // "session" as the persistence.
                return result("accept", accepted, persistMeta(CodexMCPApprovalPersistence::session));
            } else if constexpr (std::is_same_v<D, Decision::Decline>) {
                return result("decline", QJsonValue::Null, QJsonValue::Null);
            } else {
                return result("cancel", QJsonValue::Null, QJsonValue::Null);
            }
        },
        decision.value);
}

// Translates the decision by the method that asked, so it must be given the method and params of
// the original request: permissions and elicitations read the params again to build their reply.
QJsonObject answerServerRequest(const QString& method, const QJsonObject& params,
                                const CodexUserDecision& decision) {
    if (method == u"item/commandExecution/requestApproval" || method == u"item/fileChange/requestApproval")
        return {{QStringLiteral("decision"), decisionWord(decision, false)}};
    if (method == u"execCommandApproval" || method == u"applyPatchApproval")
        return {{QStringLiteral("decision"), decisionWord(decision, true)}};
    if (method == u"item/permissions/requestApproval") {
        const bool accept = std::holds_alternative<Decision::Accept>(decision.value);
        const bool session = std::holds_alternative<Decision::AcceptForSession>(decision.value);
        // Approval grants what was requested, whole. Any other decision grants an empty object,
        // and the scope then reads "turn"; only a session approval widens it to "session".
        const QJsonObject granted =
            (accept || session) ? params.value(QStringLiteral("permissions")).toObject() : QJsonObject();
        return {{QStringLiteral("permissions"), granted},
                {QStringLiteral("scope"), session ? QStringLiteral("session") : QStringLiteral("turn")}};
    }
    if (method == u"item/tool/requestUserInput") {
        QJsonObject answers;
        // A decision without answers, such as Cancel, leaves the object empty. Unlike an
        // elicitation, each question keeps its full list of answers here.
        if (const auto* tool = std::get_if<Decision::ToolAnswers>(&decision.value))
            for (auto it = tool->answers.begin(); it != tool->answers.end(); ++it)
                answers.insert(it.key(), QJsonObject{{QStringLiteral("answers"),
                                                      QJsonArray::fromStringList(it.value())}});
        return {{QStringLiteral("answers"), answers}};
    }
    if (method == u"mcpServer/elicitation/request")
        return elicitationResult(params, decision);
    return {};
}

} // namespace corvane
