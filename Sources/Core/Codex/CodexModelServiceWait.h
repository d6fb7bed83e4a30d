#pragma once

#include <QString>
#include <chrono>

namespace corvane {

// How long a run has waited for Codex's model service, as the fronts read it: "2 minutes", "45 seconds".
// Rounded down, so a wait that is still shorter than its limit never reads as long as the limit.
QString modelServiceWaitedText(std::chrono::milliseconds waited);
// A limit as the user set it, never rounded: "3 minutes", "150 seconds".
QString modelServiceLimitText(std::chrono::milliseconds limit);
// The sign of life of a run that waits for the model service, with the retries so far.
QString modelServiceStillWaitingText(int retries, std::chrono::milliseconds waited,
                                     std::chrono::milliseconds limit);

} // namespace corvane
