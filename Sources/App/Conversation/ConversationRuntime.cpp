/*
 * Gives the abstract runtime interface its destructor, defined out of line.
 */
#include "Conversation/ConversationRuntime.h"

namespace corvane {

ConversationRuntime::~ConversationRuntime() = default;

} // namespace corvane
