/*
 * Defines the "localization" logging category once for the whole program.
 */
#include "Localization/LocalizationLogging.h"

namespace corvane {

Q_LOGGING_CATEGORY(lcLocalization, "localization")

} // namespace corvane
