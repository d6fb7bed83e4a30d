/*
 * Declares the localization logging category for the source files that log to it.
 */
#pragma once

#include <QLoggingCategory>

namespace corvane {

Q_DECLARE_LOGGING_CATEGORY(lcLocalization)

} // namespace corvane
