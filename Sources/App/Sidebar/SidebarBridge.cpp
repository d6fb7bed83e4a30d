/*
 * Passes the sidebar's reads through to the window front and folds three of its change signals
 * into one. The front is held by a guarded pointer, so each call tests it and answers with a
 * stopped, empty or default state once the front is gone. Nothing is cached here: a listener reads
 * the values again after changed.
 */
#include "Sidebar/SidebarBridge.h"

#include "Runtime/WindowFront/WindowFront.h"

namespace corvane {

// The front must exist at this point, as it comes by reference, but it is not owned: m_front turns
// null when the front is destroyed.
SidebarBridge::SidebarBridge(WindowFront& front, QObject* parent) : QObject(parent), m_front(&front) {
    connect(&front, &WindowFront::runningChanged, this, &SidebarBridge::changed);
    connect(&front, &WindowFront::sidebarStateRevisionChanged, this, &SidebarBridge::changed);
    connect(&front, &WindowFront::lastErrorMessageChanged, this, &SidebarBridge::changed);
}

std::optional<QString> SidebarBridge::lastErrorMessage() const {
    return m_front ? m_front->lastErrorMessage() : std::nullopt;
}

bool SidebarBridge::isRunning() const {
    return m_front && m_front->isRunning();
}

QString SidebarBridge::currentModel() const {
    return m_front ? m_front->currentModel() : QString();
}

WorkProfile SidebarBridge::selectedWorkProfile() const {
    return m_front ? m_front->selectedWorkProfile() : WorkProfile::defaultProfile();
}

std::optional<QUuid> SidebarBridge::selectedCustomProviderID() const {
    return m_front ? m_front->selectedCustomProviderID() : std::nullopt;
}

QList<RemoteProject> SidebarBridge::projects() const {
    return m_front ? m_front->projects() : QList<RemoteProject>{};
}

std::optional<RemoteProject> SidebarBridge::selectedProject() const {
    return m_front ? m_front->selectedProject() : std::nullopt;
}

QList<CustomProviderDefinition> SidebarBridge::customProviders() const {
    return m_front ? m_front->customProviders() : QList<CustomProviderDefinition>{};
}

void SidebarBridge::selectWorkProfile(const QString& id) {
    if (m_front)
        m_front->selectWorkProfile(id);
}

} // namespace corvane
