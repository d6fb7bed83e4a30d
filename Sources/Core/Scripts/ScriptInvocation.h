#pragma once

#include "Process/EnvironmentMap.h"
#include "Scripts/CustomCommandStoreError.h"
#include "Scripts/CustomScriptCommand.h"

#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

namespace corvane {

struct RemoteProject;

// The script file a command runs in a project: a relative path is taken from the project folder, links
// are followed, and the target must be an executable file. Errors name the path as registered.
std::expected<QString, CustomCommandStoreError> resolveScriptPath(const CustomScriptCommand& command,
                                                                  const RemoteProject& project);

// Splits typed arguments the way a shell user expects: blanks separate, single and double quotes group
// (and may join with the text around them), a backslash takes the next character as it is, even inside
// quotes. Fails on a trailing backslash before an unclosed quote.
std::expected<QStringList, CustomCommandStoreError> parseScriptArguments(const std::optional<QString>& text);

// The program's environment with the project, the command and the raw argument text added; the read
// helper and its switch only when the helper's path is given.
EnvironmentMap customScriptEnvironment(const CustomScriptCommand& command, const RemoteProject& project,
                                       const std::optional<QString>& rawArguments,
                                       const std::optional<QString>& helperPath, EnvironmentMap environment);

} // namespace corvane
