/*
 * Defines the interface's virtual destructor out of line, in one place.
 */
#include "Runtime/Delivery/AppAttachmentStaging.h"

namespace corvane {

AppAttachmentStaging::~AppAttachmentStaging() = default;

} // namespace corvane
