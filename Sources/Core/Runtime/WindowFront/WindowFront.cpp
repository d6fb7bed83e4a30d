/*
 * Holds the out-of-line definition of the interface's defaulted virtual destructor.
 */
#include "Runtime/WindowFront/WindowFront.h"

namespace corvane {

WindowFront::~WindowFront() = default;

} // namespace corvane
