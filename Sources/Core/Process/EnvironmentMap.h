#pragma once

#include <QMap>
#include <QString>

namespace corvane {

// A child process's environment: variable name to value.
using EnvironmentMap = QMap<QString, QString>;

} // namespace corvane
