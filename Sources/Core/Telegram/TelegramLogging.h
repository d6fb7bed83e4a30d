/*
 * Declares the logging category shared by sources that include this header.
 */
#pragma once

#include <QLoggingCategory>

namespace corvane {

Q_DECLARE_LOGGING_CATEGORY(lcTelegram)

} // namespace corvane
