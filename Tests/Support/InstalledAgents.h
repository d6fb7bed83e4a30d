#pragma once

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
