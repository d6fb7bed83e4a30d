#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace corvane::test {

// A stand-in agent program at `path`, registered as a command-line provider: it prints `lines` of Codex's
// exec JSON one by one, whatever prompt it is given. A line "sleep N" waits N seconds instead; "exit N"
// ends it with status N after a line on standard error. False when it cannot be written.
inline bool writeScriptedCodexAgent(const QString& path, const QStringList& lines) {
    const QString script = path + QStringLiteral("-lines");
    QFile said(script);
    if (!said.open(QIODevice::WriteOnly) || said.write((lines.join('\n') + '\n').toUtf8()) < 0)
        return false;
    said.close();
    QFile program(path);
    if (!program.open(QIODevice::WriteOnly) ||
        program.write(("#!/bin/bash\nwhile IFS= read -r line; do\n"
                       "  case \"$line\" in\n"
                       "    'sleep '*) sleep \"${line#sleep }\";;\n"
                       "    'exit '*) echo 'the model service is down' >&2; exit \"${line#exit }\";;\n"
                       "    *) printf '%s\\n' \"$line\";;\n"
                       "  esac\ndone < '" +
                       script + "'\n")
                          .toUtf8()) < 0)
        return false;
    program.close();
    return program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
}

// One Codex exec JSON line: an item completed.
inline QString codexItemCompleted(const QJsonObject& item) {
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "item.completed"}, {"item", item}})
                                 .toJson(QJsonDocument::Compact));
}

inline QString codexAgentMessage(const QString& id, const QString& text) {
    return codexItemCompleted({{"id", id}, {"type", "agent_message"}, {"text", text}});
}

// The lines a turn begins with: its thread, the turn, and a command the agent starts running.
inline QString codexTurnStart() {
    return QStringLiteral(
        R"({"type":"thread.started","thread_id":"thread-1"})"
        "\n"
        R"({"type":"turn.started"})"
        "\n"
        R"({"type":"item.started","item":{"id":"c1","type":"command_execution","title":"ls","status":"in_progress"}})");
}

inline QString codexTurnEnd() {
    return QStringLiteral(R"({"type":"turn.completed","usage":{"input_tokens":10,"output_tokens":5}})");
}

} // namespace corvane::test
