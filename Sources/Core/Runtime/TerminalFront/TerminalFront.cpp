/*
 * Defines the interface's one non-pure virtual outside the header.
 */
#include "Runtime/TerminalFront/TerminalFront.h"

namespace corvane {

TerminalFront::~TerminalFront() = default;

} // namespace corvane
