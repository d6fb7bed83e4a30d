/*
 * Looks for the module library in two places relative to the running program, loads it and hands
 * out its three entry points as function pointers.
 */
#include "Projects/LegacyMemoryModule.h"

#include <QFile>
#include <QFileInfo>
#include <QLibrary>

namespace corvane {

const LegacyMemoryModule* LegacyMemoryModule::load() {
    // Initialised once, even with several threads calling; a failed search is kept as well, so a
    // later call in the same process does not look again.
    static const std::optional<LegacyMemoryModule> module = []() -> std::optional<LegacyMemoryModule> {
        // The link leads to the program's real file, whatever the working directory.
        const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
        const QString folder = QFileInfo(program).absolutePath();
        const QString name = QLatin1String(legacyMemoryModuleName);
        for (const QString& candidate :
             {folder + QLatin1Char('/') + name, folder + QStringLiteral("/../lib/corvane/") + name}) {
            if (!QFileInfo::exists(candidate))
                continue;
            // Never unloaded (QtKeychain's D-Bus connection may outlive the call): a QLibrary that is
            // destroyed without unload() leaves its library loaded.
            QLibrary library(candidate);
            LegacyMemoryModule entries;
            entries.readSecretServiceKey = reinterpret_cast<decltype(entries.readSecretServiceKey)>(
                library.resolve(readSecretServiceKeySymbol));
            entries.writeSecretServiceKey = reinterpret_cast<decltype(entries.writeSecretServiceKey)>(
                library.resolve(writeSecretServiceKeySymbol));
            entries.openSealedBox =
                reinterpret_cast<decltype(entries.openSealedBox)>(library.resolve(openSealedBoxSymbol));
            // All three or none: a library that lacks one is passed over for the next candidate,
            // which starts with an empty `entries`.
            if (entries.readSecretServiceKey && entries.writeSecretServiceKey && entries.openSealedBox)
                return entries;
        }
        return std::nullopt;
    }();
    return module ? &*module : nullptr;
}

} // namespace corvane
