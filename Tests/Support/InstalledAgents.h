#pragma once

#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane::test {

// The user's home as the test program found it: the tests move HOME into their own folders.
inline const QString realHome = QString::fromLocal8Bit(qgetenv("HOME"));

// Where the setup step notes why it could not install an agent program, as the test program found it.
inline const QString realSetupNotes =
    (qEnvironmentVariableIsEmpty("XDG_STATE_HOME") ? realHome + QStringLiteral("/.local/state")
                                                   : QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME"))) +
    QStringLiteral("/corvane-setup");

// What a test that needs the real `program` ("codex", "claude") says when it is skipped: the reason the
// setup step noted (the npm registry out of reach, no npm, ...), else that the setup step was not run.
inline std::string missingAgentSkipText(const QString& program, const QString& name) {
    QFile note(realSetupNotes + QLatin1Char('/') + program + QStringLiteral(".missing"));
    QString reason;
    if (note.open(QIODevice::ReadOnly))
        reason = QString::fromUtf8(note.readAll()).trimmed();
    if (reason.isEmpty())
        reason = QStringLiteral("it was not found in ~/.local/bin or the system's program folders; "
                                "scripts/install-deps installs it with npm");
    return (name + QStringLiteral(" is not installed, so this test is skipped: ") + reason).toStdString();
}

// The Claude Code CLI that scripts/install-deps puts into ~/.local.
inline const QString installedClaude = realHome + QStringLiteral("/.local/bin/claude");

// The Codex CLI that scripts/install-deps puts into ~/.local, else one in the system's folders (never
// one that only the inherited PATH names); CORVANE_CODEX_EXECUTABLE names another.
inline std::optional<QString> installedCodex() {
    for (const QString& candidate :
         {QString::fromLocal8Bit(qgetenv("CORVANE_CODEX_EXECUTABLE")),
          realHome + QStringLiteral("/.local/bin/codex"),
          QStandardPaths::findExecutable(QStringLiteral("codex"), systemProgramFolders())}) {
        const QFileInfo info(candidate);
        if (!candidate.isEmpty() && info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return std::nullopt;
}

// Makes the Codex CLI of `env`'s home talk to a fake Responses server at `baseURL` as its only model
// provider; false when the configuration could not be written.
inline bool pointCodexAtFakeModel(IsolatedEnvironment& env, const QString& baseURL) {
    if (!QDir().mkpath(env.home() + QStringLiteral("/.codex")))
        return false;
    QFile config(env.home() + QStringLiteral("/.codex/config.toml"));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write(
        "model = \"fake-model\"\nmodel_provider = \"fake\"\n\n[model_providers.fake]\nname = \"Fake\"\n"
        "base_url = \"" +
        baseURL.toUtf8() + "\"\nwire_api = \"responses\"\nenv_key = \"FAKE_MODEL_API_KEY\"\n");
    if (!config.flush())
        return false;
    env.setVariable("FAKE_MODEL_API_KEY", "not-a-secret");
    env.unsetVariable("CODEX_HOME");
    return true;
}

// Makes the Claude Code CLI of `env`'s home talk to a fake Messages server at `baseURL`, with no traffic
// beyond it; false when the settings could not be written.
inline bool pointClaudeAtFakeModel(IsolatedEnvironment& env, const QString& baseURL) {
    const QJsonObject settings{
        {QStringLiteral("env"),
         QJsonObject{{QStringLiteral("ANTHROPIC_BASE_URL"), baseURL},
                     {QStringLiteral("ANTHROPIC_AUTH_TOKEN"), QStringLiteral("test-token")},
                     {QStringLiteral("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"), QStringLiteral("1")},
                     {QStringLiteral("DISABLE_AUTOUPDATER"), QStringLiteral("1")}}}};
    if (!QDir().mkpath(env.home() + QStringLiteral("/.claude")))
        return false;
    QFile file(env.home() + QStringLiteral("/.claude/settings.json"));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(settings).toJson()) >= 0 &&
           file.flush();
}

// Every text within a JSON value, wherever it sits: what a fake model server was sent.
inline void collectStrings(const QJsonValue& value, QStringList& into) {
    if (value.isString())
        into.append(value.toString());
    else if (value.isArray())
        for (const auto& each : value.toArray())
            collectStrings(each, into);
    else if (value.isObject())
        for (const auto& each : value.toObject())
            collectStrings(each, into);
}

} // namespace corvane::test
