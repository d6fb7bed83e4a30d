/*
 * Defines the logging categories its header declares.
 */
#include "Platform/Logging.h"

namespace corvane {

// Logging filter rules match the quoted name.
Q_LOGGING_CATEGORY(lcPersistence, "persistence")
Q_LOGGING_CATEGORY(lcSettings, "settings")

} // namespace corvane
