#include "Projects/ProjectMemoryError.h"

#include "Projects/MemoryCoreBridge.h"

namespace corvane {

// The texts are the memory core's, so both programs word a failure alike.
QString ProjectMemoryError::description() const {
    return ProjectMemoryStore::bridge::qtText(ProjectMemoryStore::bridge::coreError(*this).description());
}

bool ProjectMemoryError::isBusy() const {
    return ProjectMemoryStore::bridge::coreError(*this).isBusy();
}

} // namespace corvane
