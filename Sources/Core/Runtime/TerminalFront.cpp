/*
 * Gives the terminal front's destructor its one out-of-line definition, with default behaviour.
 */
#include "Runtime/TerminalFront.h"

namespace corvane {

TerminalFront::~TerminalFront() = default;

} // namespace corvane
