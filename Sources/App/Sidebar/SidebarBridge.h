#pragma once

#include "CustomProviders/CustomProviderDefinition.h"
#include "Projects/RemoteProject.h"
#include "Vocabulary/WorkProfile.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <optional>

namespace corvane {

class WindowFront;

// All the sidebar reads of the window's bridge and the one thing it changes there directly (the work
// profile), over the runtime's window front. Everything else the sidebar does leaves it as a command text
// or an action id.
class SidebarBridge : public QObject {
    Q_OBJECT
public:
    explicit SidebarBridge(WindowFront& front, QObject* parent = nullptr);

    bool isRunning() const;
    // Why the bridge cannot reach Telegram now, or why it stopped; nothing once Telegram answers.
    std::optional<QString> lastErrorMessage() const;
    // The model stored for the selected agent and where it runs; empty when none is stored.
    QString currentModel() const;
    WorkProfile selectedWorkProfile() const;
    std::optional<QUuid> selectedCustomProviderID() const;
    QList<RemoteProject> projects() const;
    std::optional<RemoteProject> selectedProject() const;
    QList<CustomProviderDefinition> customProviders() const;

    void selectWorkProfile(const QString& id);

signals:
    // Anything above may have changed: the running flag, the last error, a selection, the projects or the
    // providers.
    void changed();

private:
    QPointer<WindowFront> m_front;
};

} // namespace corvane
