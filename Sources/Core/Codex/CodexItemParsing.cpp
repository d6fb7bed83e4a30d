/*
 * Turns Codex command items, thread statuses and turn results into the short texts shown for a
 * run. A completion text checks for a declined command first, because that outranks an exit code.
 * The functions keep no state: each works only from the JSON or run state it is given.
 */
#include "Codex/CodexItemParsing.h"

#include "Codex/CodexJsonReaders.h"
#include "Codex/CodexTurnDiff.h"
#include "Platform/GraphemeText.h"

#include <QDir>

namespace corvane {

std::optional<qint64> commandExitCode(const QJsonObject& item) {
    for (const char* key : {"exitCode", "exit_code", "exitStatus", "statusCode"}) {
        const QString name = QString::fromLatin1(key);
        // The first key present decides even when its value cannot be read: an exitCode of null
        // beside a statusCode of 1 gives nothing, not 1.
        if (item.contains(name))
            return jsonIntValue(item.value(name));
    }
    return std::nullopt;
}

bool isFailedCommandItem(const QJsonObject& item) {
    // A readable exit code outranks the status word, so code 0 with status "failed" is not a
    // failure here. The word counts only when no code can be read.
    if (const auto code = commandExitCode(item))
        return *code != 0;
    const QJsonValue status = item.value(QStringLiteral("status"));
    if (!status.isString())
        return false;
    const QString lowered = status.toString().toLower();
    return lowered == u"failed" || lowered == u"error" || lowered == u"errored";
}

bool isDeclinedCommandItem(const QJsonObject& item) {
    return item.value(QStringLiteral("status")).toString().toLower() == u"declined";
}

QString declinedCommandText(const QString& command) {
    return QStringLiteral("Codex did not run (declined): ") + command;
}

std::optional<QString> commandCompletionText(const QJsonObject& item) {
    const auto command = commandText(item);
    // Refused by the user: it never ran, whatever else the item says.
    if (command && isDeclinedCommandItem(item))
        return declinedCommandText(*command);
    // With no command to name, only a failure is worth a text; a success stays silent.
    if (!command)
        return isFailedCommandItem(item) ? std::optional<QString>(QStringLiteral("Codex command failed."))
                                         : std::nullopt;
    const auto code = commandExitCode(item);
    if (!code || *code == 0)
        return QStringLiteral("Codex finished: ") + *command;
    return QStringLiteral("Codex command failed (") + QString::number(*code) + QStringLiteral("): ") +
           *command;
}

QString commandStartText(const QJsonObject& item, const QString& homeDirectory) {
    const QString command = commandText(item).value_or(QStringLiteral("a command"));
    QString directory;
    // The workdir key is read only when cwd is not a text; an empty cwd does not fall through to
    // it.
    if (const QJsonValue cwd = item.value(QStringLiteral("cwd")); cwd.isString())
        directory = cwd.toString();
    else if (const QJsonValue workdir = item.value(QStringLiteral("workdir")); workdir.isString())
        directory = workdir.toString();
    directory = abbreviatedDisplayPath(directory, homeDirectory);
    if (directory.isEmpty())
        return QStringLiteral("Codex is running ") + command;
    return QStringLiteral("Codex is running ") + command + u'\n' + directory;
}

QString commandStartText(const QJsonObject& item) {
    return commandStartText(item, QDir::homePath());
}

QString threadStatusText(const QJsonObject& params) {
    QJsonValue status = params.value(QStringLiteral("status"));
    // The app-server names the state as the status's "type" ({"type": "idle"} once a turn is over); older
    // ones sent the word itself.
    if (status.isObject())
        status = status.toObject().value(QStringLiteral("type"));
    if (status.isString()) {
        const QString lowered = status.toString().toLower();
        // The word was lowered first, so "notLoaded" and "systemError" match as well. A missing
        // status or an unknown word counts as working.
        if (lowered == u"idle" || lowered == u"completed" || lowered == u"complete" ||
            lowered == u"stopped" || lowered == u"notloaded" || lowered == u"systemerror")
            return {};
    }
    return QStringLiteral("Codex is working...");
}

std::optional<QString> turnFailureFallbackMessage(const CodexAppServerRunState& state,
                                                  const CodexAppServerExecutorError& error) {
    if (error.kind != CodexAppServerExecutorError::Kind::turnFailed)
        return std::nullopt;
    const QString lowered = error.message.toLower();
    // Only a message holding one of these two fragments lets the agent's reply stand in for the
    // error. Any other turn failure gives nothing here, even when a reply exists.
    if (!lowered.contains(u"remote compact task") && !lowered.contains(u"tools.defer_loading"))
        return std::nullopt;
    if (const QString final = state.finalAgentMessage.trimmed(); !final.isEmpty())
        return final;
    if (const QString last = state.lastAgentMessage.trimmed(); !last.isEmpty())
        return last;
    return std::nullopt;
}

QString preferredAgentMessage(const CodexAppServerRunState& state, const QString& candidate) {
    const QString& last = state.lastAgentMessage;
    // More code units alone are not enough: if the streamed text only adds a combining mark to the
    // last character, the grapheme counts are equal and the candidate stays. With the candidate
    // "Done" and the streamed "Done, tests pass", the streamed text is returned.
    if (!last.isEmpty() && last.startsWith(candidate) && last.size() > candidate.size() &&
        graphemeCount(last) > graphemeCount(candidate))
        return last;
    return candidate;
}

} // namespace corvane
