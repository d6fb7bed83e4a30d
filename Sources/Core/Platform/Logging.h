#pragma once

#include <QLoggingCategory>

namespace corvane {

// Categories shared by several areas. An area with a category of its own declares it beside its code.
Q_DECLARE_LOGGING_CATEGORY(lcPersistence)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)

} // namespace corvane
