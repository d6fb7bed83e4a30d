#pragma once

namespace corvane {

// The program's end, however it came (Quit, the last window closed, a signal), once every window has
// gone: while steps that must not be cut between their runs are still in flight (see StepInFlight), a
// small window names them and the end waits until they have finished, or until the user chooses to quit
// anyway. Returns at once when none is in flight.
void waitForStepsInFlight();

// Ends the wait at once, as Quit Now does, while it stands (a second signal: the user insists); nothing
// otherwise.
void endWaitForStepsInFlight();

} // namespace corvane
