#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// Codex and Claude both run a model served by Ollama through "ollama launch <agent>".

// "launch <agent> [--model <m>] -y -- <arguments>".
QStringList ollamaLaunchArguments(const QString& agent, const std::optional<QString>& model,
                                  const QStringList& arguments);
std::optional<QString> ollamaExecutablePath();

} // namespace corvane
