#pragma once

#include "Runtime/Delivery/AppAttachmentStaging.h"
#include "Vocabulary/BridgeAttachmentImportItem.h"
#include "Vocabulary/BridgeSurfaceActionOutcome.h"
#include "Vocabulary/BridgeSurfaceAttachment.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <expected>
#include <optional>

namespace corvane {

class AppSurfaceReplies;
class BridgeLog;
class ProjectMemoryQueue;
class RemoteProjectStore;

// Files chosen, dropped or pasted into the desktop window. A project-memory export among them replaces
// the selected project's memory instead of being attached; the memory there before is first saved as a
// backup export in the application data folder, and the notice names that file, so that a wrong drop can
// be undone. The export is read from its file as it goes into the database, on the memory queue, so that
// neither a large one nor a busy database holds the window. Main thread only.
class AppWindowAttachments : public QObject {
    Q_OBJECT
public:
    AppWindowAttachments(RemoteProjectStore& projects, ProjectMemoryQueue& memory, AppSurfaceReplies& replies,
                         BridgeLog& log, QObject* parent = nullptr);

    // Not owned; without one, no file can be attached (a memory export is still imported).
    void setStaging(AppAttachmentStaging* staging) { m_staging = staging; }
    AppAttachmentStaging* staging() const { return m_staging; }

    QCoro::Task<BridgeSurfaceActionOutcome> importAttachments(QList<BridgeAttachmentImportItem> items);

    static QString itemName(const BridgeAttachmentImportItem& item);

private:
    // None when the list holds no valid export.
    QCoro::Task<std::optional<BridgeSurfaceActionOutcome>>
    importMemoryExport(QList<BridgeAttachmentImportItem> items);

    RemoteProjectStore& m_projects;
    ProjectMemoryQueue& m_memory;
    AppSurfaceReplies& m_replies;
    BridgeLog& m_log;
    AppAttachmentStaging* m_staging = nullptr;
};

} // namespace corvane
