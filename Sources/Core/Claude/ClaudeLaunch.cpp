/*
 * Prepares the start of the Claude CLI and makes its output readable when it fails.
 * findClaudeExecutable looks for the program in several places, while claudeLaunchArguments and
 * claudeEnvironment build the command line and the environment from the values passed in. For the
 * failure text, jsonDiagnosticText takes the messages out of JSON lines and plainOutputLines takes
 * the lines that do not parse; cleanedDiagnosticText strips terminal codes, and
 * diagnosticStatusUpdate wraps a text as a progress update.
 */
#include "Claude/ClaudeLaunch.h"

#include "Claude/ClaudeSettings.h"
#include "Claude/ClaudeStreamState.h"
#include "Process/ExecutablePath.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <chrono>

namespace corvane {

namespace {

constexpr std::chrono::seconds lookupTimeout{10};

// Absent and blank count as the same, so a setting of only spaces adds no option.
bool hasValue(const std::optional<QString>& value) {
    return value && !value->trimmed().isEmpty();
}

// Splits at every kind of line break and drops empty lines.
QStringList outputLines(const QString& text) {
    static const QRegularExpression breaks(
        QStringLiteral("\\r\\n|[\\n\\x0B\\x0C\\r\\x{0085}\\x{2028}\\x{2029}]"));
    return text.split(breaks, Qt::SkipEmptyParts);
}

std::optional<QJsonObject> jsonObjectLine(const QString& line) {
    // Text that does not parse gives a null document, which is no object, so broken JSON and a
    // JSON array both end as nothing.
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

QStringList claudeLaunchArguments(const ClaudeLaunchOptions& options) {
    QStringList arguments{QStringLiteral("-p"),
                          QStringLiteral("--output-format"),
                          QStringLiteral("stream-json"),
                          QStringLiteral("--verbose"),
                          QStringLiteral("--include-partial-messages"),
                          QStringLiteral("--settings"),
                          options.settings};
    const std::pair<const char*, const std::optional<QString>*> named[] = {
        {"--model", &options.model},
        {"--effort", &options.effort},
        {"--permission-mode", &options.permissionMode},
        {"--resume", &options.resumeSessionID},
        {"--append-system-prompt-file", &options.systemPromptAppendFile}};
    for (const auto& [option, value] : named)
        if (hasValue(*value))
            arguments << QLatin1String(option) << **value;
    return arguments;
}

EnvironmentMap claudeEnvironment(const std::optional<ClaudeModelProxy>& proxy,
                                 const std::optional<QString>& model, EnvironmentMap base) {
    const QStringList aliases{
        QStringLiteral("ANTHROPIC_DEFAULT_OPUS_MODEL"), QStringLiteral("ANTHROPIC_DEFAULT_SONNET_MODEL"),
        QStringLiteral("ANTHROPIC_DEFAULT_HAIKU_MODEL"), QStringLiteral("CLAUDE_CODE_SUBAGENT_MODEL")};
    // Removed even when a proxy follows, since the proxy sets only the address and the token: an
    // API key left in base would otherwise reach Claude beside them.
    for (const QString& name :
         QStringList{QStringLiteral("ANTHROPIC_BASE_URL"), QStringLiteral("ANTHROPIC_API_KEY"),
                     QStringLiteral("ANTHROPIC_AUTH_TOKEN")} +
             aliases)
        base.remove(name);
    if (!proxy)
        return base;
    base.insert(QStringLiteral("ANTHROPIC_BASE_URL"), proxy->baseURL);
    // A missing token and a blank one both become an empty string here and take the placeholder
    // below.
    const QString token = proxy->authToken.value_or(QString()).trimmed();
    base.insert(QStringLiteral("ANTHROPIC_AUTH_TOKEN"),
                token.isEmpty() ? QStringLiteral("tallow-localauth1") : token);
    // Trimmed here, whereas claudeLaunchArguments passes a model as given. With no model the
    // aliases stay removed.
    if (proxy->overridesModelAliases && hasValue(model))
        for (const QString& name : aliases)
            base.insert(name, model->trimmed());
    return base;
}

std::optional<QString> configuredClaudeExecutablePath(const SettingsStore& settings) {
    const QString configured = ClaudeSettings::executablePath.read(settings).trimmed();
    if (configured.isEmpty())
        return std::nullopt;
    return executablePathFromLookupOutput(configured);
}

QStringList knownClaudeExecutableCandidates() {
    return {QStringLiteral("/opt/homebrew/bin/claude"), QStringLiteral("/usr/local/bin/claude"),
            QDir::homePath() + QStringLiteral("/.local/bin/claude")};
}

std::optional<QString> defaultClaudeExecutablePath() {
    // The order decides when several are installed. A symbolic link is judged by its target, but
    // its own path is returned, as absoluteFilePath does not resolve links.
    for (const QString& path : knownClaudeExecutableCandidates())
        if (const QFileInfo file(path); file.isFile() && file.isExecutable())
            return QDir::cleanPath(file.absoluteFilePath());
    return std::nullopt;
}

std::optional<QString> findClaudeExecutable(const QString& configuredPath) {
    // A configured path that yields no executable does not end the search; it falls through to the
    // lookups.
    if (!configuredPath.trimmed().isEmpty())
        if (auto configured = executablePathFromLookupOutput(configuredPath.trimmed()))
            return configured;
    if (auto found = executablePathFromLookupCommand(QStringLiteral("/usr/bin/env"),
                                                     {QStringLiteral("which"), QStringLiteral("claude")},
                                                     lookupTimeout))
        return found;
    if (auto found = defaultClaudeExecutablePath())
        return found;
    // An interactive login shell reads the user's startup files, which may add folders that this
    // process's PATH lacks. whence -p looks at PATH alone, so an alias or function named claude
    // does not hide the program; the closing true keeps the exit status at zero when nothing is
    // found. The limit applies to each of the two lookup commands, so a vain search can take about
    // 20 seconds.
    return executablePathFromLookupCommand(
        QStringLiteral("/bin/zsh"),
        {QStringLiteral("-lic"),
         QStringLiteral("whence -p claude 2>/dev/null || command -v claude 2>/dev/null || true")},
        lookupTimeout);
}

std::optional<QString> findClaudeExecutable(const SettingsStore& settings) {
    return findClaudeExecutable(ClaudeSettings::executablePath.read(settings));
}

QString jsonDiagnosticText(const QString& output) {
    QStringList texts;
    // One line can add several texts, in the order of these checks:
    // {"error":{"message":"Overloaded"}} gives Overloaded. The message member is looked at twice
    // because it may be a string or an object with content.
    for (const QString& line : outputLines(output)) {
        const auto object = jsonObjectLine(line);
        if (!object)
            continue;
        if (const QJsonValue message = object->value(QLatin1String("message")); message.isString())
            texts << message.toString();
        if (const QJsonValue error = object->value(QLatin1String("error")); error.isObject())
            if (const QJsonValue message = error.toObject().value(QLatin1String("message"));
                message.isString())
                texts << message.toString();
        if (const QJsonValue result = object->value(QLatin1String("result")); result.isString())
            texts << result.toString();
        if (const QJsonValue message = object->value(QLatin1String("message")); message.isObject())
            if (const QString text = claudeMessageText(message.toObject()); !text.isEmpty())
                texts << text;
    }
    return texts.join(QLatin1Char('\n'));
}

QString plainOutputLines(const QString& output) {
    QStringList plain;
    for (const QString& line : outputLines(output)) {
        QJsonParseError error;
        QJsonDocument::fromJson(line.toUtf8(), &error);
        // A line that holds a JSON array parses, so it is left out here, and jsonDiagnosticText
        // skips it too, as it is no object.
        if (error.error != QJsonParseError::NoError)
            plain << line;
    }
    return plain.join(QLatin1Char('\n'));
}

QString cleanedDiagnosticText(const QString& text) {
    QString cleaned = text.trimmed();
    if (cleaned.isEmpty())
        return {};
    static const QRegularExpression controlSequence(
        QStringLiteral("\\x1B\\[[\\x30-\\x3F]*[\\x20-\\x2F]*[\\x40-\\x7E]"));
    static const QRegularExpression operatingSystemCommand(
        QStringLiteral("\\x1B\\][^\\x07]*(?:\\x07|\\x1B\\\\)"));
    // Removed before the split, so that a line of nothing but colour codes does not count as
    // filled. ESC[31m, Error, ESC[0m leaves Error.
    cleaned.remove(controlSequence);
    cleaned.remove(operatingSystemCommand);
    QStringList kept;
    for (const QString& line : outputLines(cleaned)) {
        const QString trimmed = line.trimmed();
        // outputLines has dropped the empty lines, so only lines of blanks are empty here, and a
        // run of them shrinks to one: "a", " ", " ", "b" becomes a, one empty line, b.
        if (trimmed.isEmpty() && (kept.isEmpty() || kept.last().isEmpty()))
            continue;
        kept << trimmed;
    }
    return kept.join(QLatin1Char('\n')).trimmed();
}

std::optional<ProviderProgressUpdate> diagnosticStatusUpdate(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return ProviderProgressUpdate{ProviderProgressUpdate::StatusUpdate{trimmed}};
}

} // namespace corvane
