#include "Sidebar/SidebarBridge.h"

#include "CustomProviders/CustomProviderStore.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/BridgeRuntimeModel.h"

namespace corvane {

SidebarBridge::SidebarBridge(BridgeRuntimeModel& runtime, QObject* parent)
    : QObject(parent), m_runtime(&runtime) {
    connect(&runtime, &BridgeRuntimeModel::runningChanged, this, &SidebarBridge::changed);
    connect(&runtime, &BridgeRuntimeModel::sidebarStateRevisionChanged, this, &SidebarBridge::changed);
    connect(&runtime.selections(), &RuntimeSelections::changed, this, &SidebarBridge::changed);
    connect(&runtime.projectStore(), &RemoteProjectStore::projectListSnapshotChanged, this,
            &SidebarBridge::changed);
    connect(&runtime.customProviderStore(), &CustomProviderStore::stateDidChange, this,
            &SidebarBridge::changed);
}

bool SidebarBridge::isRunning() const {
    return m_runtime && m_runtime->isRunning();
}

QString SidebarBridge::currentModel() const {
    if (!m_runtime)
        return {};
    const RuntimeSelections& selections = m_runtime->selections();
    return selections.configuredModel(selections.provider(), selections.modelProvider());
}

WorkProfile SidebarBridge::selectedWorkProfile() const {
    return m_runtime ? m_runtime->selections().workProfile() : WorkProfile::defaultProfile();
}

std::optional<QUuid> SidebarBridge::selectedCustomProviderID() const {
    return m_runtime ? m_runtime->selections().customProviderID() : std::nullopt;
}

QList<RemoteProject> SidebarBridge::projects() const {
    return m_runtime ? m_runtime->projectStore().projectListSnapshot().projects : QList<RemoteProject>{};
}

std::optional<RemoteProject> SidebarBridge::selectedProject() const {
    return m_runtime ? m_runtime->projectStore().projectListSnapshot().selectedProject : std::nullopt;
}

QList<CustomProviderDefinition> SidebarBridge::customProviders() const {
    return m_runtime ? m_runtime->customProviderStore().providers() : QList<CustomProviderDefinition>{};
}

void SidebarBridge::selectWorkProfile(const QString& id) {
    if (m_runtime)
        m_runtime->selections().selectWorkProfile(id);
}

} // namespace corvane
