#pragma once

#include "Projects/RemoteProject.h"
#include "Scripts/CustomScriptCommand.h"
#include "Vocabulary/BridgeScriptOption.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QList>
#include <functional>
#include <optional>

namespace corvane {

class CustomCommandStore;
class RemoteProjectStore;

inline constexpr qsizetype scriptPanelPageSize = 8;

BridgeScriptOption scriptOption(const CustomScriptCommand& command);

// "App executes", "Terminal tab", "System executes", "Ask when running".
QString executionModeTitle(CustomScriptExecutionMode mode);

// The commands a removal list offers: general ones, and the project's own first, each group by name.
QList<CustomScriptCommand> visibleCustomCommands(const QList<CustomScriptCommand>& commands,
                                                 const std::optional<RemoteProject>& project);

// A panel and the commands it numbers (none when it numbers nothing, e.g. without a project).
struct ScriptPanel {
    BridgeSurfaceMessage message;
    std::optional<QList<CustomScriptCommand>> listed;
};

// The scripts of the selected project, eight a page with a run button each; a page out of range shows
// the nearest one. Without a selected project, the projects panel (`projectsPanel`, page 0) under a lead
// line.
ScriptPanel scriptsPanel(const RemoteProjectStore& projects, const CustomCommandStore& commands, qint64 page,
                         const std::function<BridgeSurfaceMessage(qint64)>& projectsPanel);
ScriptPanel scriptRemovalPanel(const RemoteProjectStore& projects, const CustomCommandStore& commands);

} // namespace corvane
