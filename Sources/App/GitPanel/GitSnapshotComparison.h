#pragma once

namespace corvane {

struct BridgeGitRepositorySnapshot;

// Whether two readings of a repository show the same thing: every field but the time of reading. The
// monitor reads the repository every two seconds; a reading that shows the same must change nothing
// on screen.
bool showsSameRepository(const BridgeGitRepositorySnapshot& a, const BridgeGitRepositorySnapshot& b);

} // namespace corvane
