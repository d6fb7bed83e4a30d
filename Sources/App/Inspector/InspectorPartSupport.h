#pragma once

#include "Git/BridgeGitRepositorySnapshot.h"
#include "Platform/CancellationFlag.h"
#include "Projects/RemoteProject.h"

#include <chrono>
#include <functional>
#include <optional>

class QObject;

namespace corvane {

// The parts of the inspector read the pane's project and the shown snapshot through these: each call
// hands out a copy, so no part keeps a reference into state that a refresh or a new project replaces
// while a question or a git step is under way.
using InspectorProjectSource = std::function<std::optional<RemoteProject>()>;
using InspectorSnapshotSource = std::function<std::optional<BridgeGitRepositorySnapshot>()>;

// A running task of a part; cancelling it tells the task that its result no longer counts.
using InspectorTaskHandle = std::optional<CancellationFlag>;
void cancelInspectorTask(InspectorTaskHandle& handle);

class InspectorClock;
// Starts a part's monitor unless one runs already: every `interval` `beat` runs, until the handle is
// cancelled or `owner` is gone. The clock must outlive the owner.
void keepInspectorMonitor(InspectorTaskHandle& handle, QObject* owner, InspectorClock& clock,
                          std::chrono::milliseconds interval, std::function<void()> beat);

// The project's identity as the pane compares it: only a different id or path is another project.
QString inspectorProjectKey(const std::optional<RemoteProject>& project);
// A git result that arrived too late to count goes to the log, so a missing update can be traced.
void logDroppedInspectorResult(const char* what, const std::optional<RemoteProject>& project);

} // namespace corvane
