#pragma once

#include <QString>
#include <QUuid>
#include <optional>

namespace corvane {

class SettingsStore;

// The chosen CLI's name as last read, kept in the settings beside its id: a run that cannot read the
// registered CLIs (another program holds the memory) still names the one it did not run.
std::optional<QString> rememberedCustomProviderName(const SettingsStore& settings, const QUuid& id);
// Writes only a name that changed; one that cannot be written leaves the CLI named by its id.
void rememberCustomProviderName(SettingsStore& settings, const QUuid& id, const QString& name);

} // namespace corvane
