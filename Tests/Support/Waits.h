#pragma once

namespace corvane::test {

// The ceiling of a wait for work another process does: git, a shell, an installer, the program itself, the
// web engine's renderer, the X server. A wait ends as soon as its condition holds, so the ceiling costs a
// passing test nothing; it only decides when a hung peer fails the test. On a two-core machine running the
// whole suite in parallel, such work takes seconds where it takes milliseconds alone.
inline constexpr int otherProcessWait = 30'000;

} // namespace corvane::test
