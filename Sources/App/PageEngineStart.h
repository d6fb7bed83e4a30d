#pragma once

// The web engine ends the program itself where it cannot start (as root with its sandbox, for one), after
// a line in its own log, which the quiet start keeps out of the output. From `guardPageEngineStart` until
// `pageEngineStarted`, such an end is explained on standard error in the program's own words, whatever the
// logging rules, and the program ends with status 1.
namespace corvane {

// Whether the engine will refuse to start here (as root with its sandbox on); if so, it has been said.
bool refusedBeforeTheEngineStarts();
void guardPageEngineStart();
void pageEngineStarted();

} // namespace corvane
