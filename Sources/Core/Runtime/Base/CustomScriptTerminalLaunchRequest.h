#pragma once

#include <QString>
#include <QUuid>

namespace corvane {

// A script command the window's terminal tab is to run: the command line is already quoted for a shell.
struct CustomScriptTerminalLaunchRequest {
    QUuid id;
    QString title;
    QString commandLine;
    QString workingDirectory;
    bool operator==(const CustomScriptTerminalLaunchRequest&) const = default;
};

} // namespace corvane
