#pragma once

#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane::test {

// The user's home as the test program found it: the tests move HOME into their own folders.
inline const QString realHome = QString::fromLocal8Bit(qgetenv("HOME"));

// The Codex CLI that scripts/install-deps puts into ~/.local, else one on PATH; CORVANE_CODEX_EXECUTABLE
// names another.
inline std::optional<QString> installedCodex() {
    for (const QString& candidate : {QString::fromLocal8Bit(qgetenv("CORVANE_CODEX_EXECUTABLE")),
                                     realHome + QStringLiteral("/.local/bin/codex"),
                                     QStandardPaths::findExecutable(QStringLiteral("codex"))}) {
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
