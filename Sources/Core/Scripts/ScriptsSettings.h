#pragma once

#include "Platform/Setting.h"

#include <QString>
#include <QStringList>

namespace corvane {

// The custom script commands live in their own data file; older versions kept the same JSON text in the
// settings, from where it is moved once.
struct ScriptsSettings {
    static inline const Setting<QString> legacyCustomCommandsJSON{"customCommands.json"};

    static QStringList keys() { return {legacyCustomCommandsJSON.name()}; }
};

} // namespace corvane
