/*
 * Gives AppAttachmentStaging its defaulted destructor, defined out of line.
 */
#include "Runtime/AppAttachmentStaging.h"

namespace corvane {

AppAttachmentStaging::~AppAttachmentStaging() = default;

} // namespace corvane
