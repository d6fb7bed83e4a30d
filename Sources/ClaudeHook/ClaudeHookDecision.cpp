#include "ClaudeHookDecision.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace corvane {

namespace {

QByteArray answer(QJsonObject specific) {
    specific.insert(QStringLiteral("hookEventName"), QStringLiteral("PreToolUse"));
    return QJsonDocument(QJsonObject{{QStringLiteral("hookSpecificOutput"), specific}})
        .toJson(QJsonDocument::Compact);
}

QByteArray deferAnswer() {
    return answer({{QStringLiteral("permissionDecision"), QStringLiteral("defer")}});
}

QByteArray allowAnswer(const QJsonObject& input) {
    return answer({{QStringLiteral("permissionDecision"), QStringLiteral("allow")},
                   {QStringLiteral("updatedInput"), input}});
}

QByteArray denyAnswer(const QString& reason) {
    return answer({{QStringLiteral("permissionDecision"), QStringLiteral("deny")},
                   {QStringLiteral("permissionDecisionReason"), reason}});
}

// A session id names a folder only when it cannot climb out of the state folder or hide in it.
bool isSessionFolderName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_-]{1,128}\\z"));
    return pattern.match(name).hasMatch();
}

QString pendingFile(const QString& stateRoot, const QString& session) {
    return stateRoot + QLatin1Char('/') + session + QStringLiteral("/pending.json");
}

// The session's own decision, else the only one waiting in any session (Claude may report a new session
// id for a resumed one); none when several wait.
QString decisionFile(const QString& stateRoot, const QString& session) {
    if (isSessionFolderName(session) && QFile::exists(pendingFile(stateRoot, session)))
        return pendingFile(stateRoot, session);
    const QDir root(stateRoot);
    if (!root.exists())
        return {};
    QString found;
    for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!isSessionFolderName(entry) || !QFile::exists(pendingFile(stateRoot, entry)))
            continue;
        if (!found.isEmpty())
            return {};
        found = pendingFile(stateRoot, entry);
    }
    return found;
}

} // namespace

QByteArray answerPreToolHook(const QString& stateRoot, const QByteArray& input) {
    const QJsonDocument request = QJsonDocument::fromJson(input);
    if (stateRoot.isEmpty() || !request.isObject())
        return deferAnswer();
    const QJsonObject call = request.object();
    const QJsonObject toolInput = call.value(QLatin1String("tool_input")).toObject();
    // A subagent's call never comes back to the bridge as a deferred call, so it is let through, and
    // before any decision file is looked at, so it cannot use up the main agent's decision.
    if (!call.value(QLatin1String("agent_id")).toString().trimmed().isEmpty())
        return allowAnswer(toolInput);

    const QString path =
        decisionFile(stateRoot, call.value(QLatin1String("session_id")).toString().trimmed());
    if (path.isEmpty())
        return deferAnswer();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return deferAnswer();
    const QJsonDocument stored = QJsonDocument::fromJson(file.readAll());
    file.close();
    if (!stored.isObject())
        return deferAnswer();
    const QJsonObject decision = stored.object();
    // A decision answers only the tool it was made for; another tool's call waits for its own.
    if (decision.value(QLatin1String("toolName")).toString() !=
        call.value(QLatin1String("tool_name")).toString())
        return deferAnswer();
    QFile::remove(path);

    const QString verdict = decision.value(QLatin1String("decision")).toString();
    if (verdict == QLatin1String("allow")) {
        const QJsonValue updated = decision.value(QLatin1String("updatedInput"));
        return allowAnswer(updated.isObject() ? updated.toObject() : toolInput);
    }
    if (verdict == QLatin1String("deny")) {
        const QJsonValue message = decision.value(QLatin1String("message"));
        return denyAnswer(message.isString() ? message.toString()
                                             : QStringLiteral("User denied this action."));
    }
    return deferAnswer();
}

} // namespace corvane
