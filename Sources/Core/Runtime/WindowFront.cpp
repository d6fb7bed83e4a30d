/*
 * Defines the `WindowFront` destructor in a single translation unit.
 */
#include "Runtime/WindowFront.h"

namespace corvane {

WindowFront::~WindowFront() = default;

} // namespace corvane
