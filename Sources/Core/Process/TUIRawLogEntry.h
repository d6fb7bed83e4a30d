#pragma once

#include "Vocabulary/AgentProvider.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// What ran.
enum class TUIRawRunKind { aiCLI, script, shell };
// Where a chunk came from.
enum class TUIRawLogStream { pty, stdout, stderr, screen };
// What an entry records. `screenSnapshot` belongs to the vocabulary but is never produced.
enum class TUIRawLogEventKind { sessionStart, streamChunk, screenSnapshot, sessionEnd };

QString toString(TUIRawRunKind kind);
std::optional<TUIRawRunKind> parseTUIRawRunKind(const QString& raw);
QString toString(TUIRawLogStream stream);
std::optional<TUIRawLogStream> parseTUIRawLogStream(const QString& raw);
QString toString(TUIRawLogEventKind kind);
std::optional<TUIRawLogEventKind> parseTUIRawLogEventKind(const QString& raw);

struct TUITerminalGeometry {
    int columns = 100;
    int rows = 30;
    QString term = QStringLiteral("xterm-256color");

    bool operator==(const TUITerminalGeometry&) const = default;
    QJsonObject toJson() const;
    static std::optional<TUITerminalGeometry> fromJson(const QJsonObject& object);
};

// One recorded moment of a run: its start, a chunk of output, or its end.
struct TUIRawLogEntry {
    QString timestamp; // ISO 8601, UTC, whole seconds
    QString sessionID;
    TUIRawLogEventKind event = TUIRawLogEventKind::sessionStart;
    TUIRawRunKind runKind = TUIRawRunKind::shell;
    std::optional<AgentProvider> provider;
    QStringList command;
    std::optional<QString> cwd;
    std::optional<TUIRawLogStream> stream;
    int sequence = 0;
    std::optional<QString> raw;
    std::optional<QString> normalized;
    TUITerminalGeometry terminal;
    std::optional<int> exitCode;
    std::optional<QString> note;

    bool operator==(const TUIRawLogEntry&) const = default;
    QJsonObject toJson() const;
    static std::optional<TUIRawLogEntry> fromJson(const QJsonObject& object);
};

} // namespace corvane
