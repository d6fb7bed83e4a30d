#pragma once

namespace corvane {

// The two lower sections of the git tab: the changes or the repository outline.
enum class BridgeGitNavigatorMode { changes, repositories };

} // namespace corvane
