#pragma once

#include "BuildData/XcodeBuildDataRemovalResult.h"
#include "BuildData/XcodeBuildDataScanReport.h"
#include "Platform/CancellationFlag.h"
#include "Projects/RemoteProject.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace corvane {

// The desktop build-data cleanup sheet without its widgets: what it shows and what its buttons do. It
// scans the projects it was built with as soon as it is shown, offers the report, removes every item of
// the report after the user confirms, and shows the outcome. Each scan and removal runs on a thread of its
// own with a cleaner of its own; the state changes on the main thread only, each change announced by
// `changed`. Every text is a window text of the "App" table.
class BuildDataCleanupSheetModel : public QObject {
    Q_OBJECT
public:
    // What the area between header and footer shows, the first that applies.
    enum class Content { scanning, noProjects, complete, nothingFound, report, nothing };

    // One row of the project list: a project with the items linked to it.
    struct ProjectSummary {
        QUuid id;
        QString name;
        QString path;
        qint64 byteCount = 0;
        int targetCount = 0;
        bool operator==(const ProjectSummary&) const = default;
    };

    explicit BuildDataCleanupSheetModel(QList<RemoteProject> projects, QObject* parent = nullptr);
    // Stops a scan that is still running; its result is dropped.
    ~BuildDataCleanupSheetModel() override;

    const QList<RemoteProject>& projects() const { return m_projects; }
    const std::optional<XcodeBuildDataScanReport>& report() const { return m_report; }
    const std::optional<XcodeBuildDataRemovalResult>& removalResult() const { return m_removalResult; }
    // True from the start: the first scan begins when the sheet is shown.
    bool isScanning() const { return m_isScanning; }
    bool isRemoving() const { return m_isRemoving; }
    bool showsRemovalConfirmation() const { return m_showsRemovalConfirmation; }
    bool isClosed() const { return m_isClosed; }

    Content content() const;
    // Rows in project order, only projects with items; an item of two projects counts in both rows.
    static QList<ProjectSummary> projectSummaries(const XcodeBuildDataScanReport& report);
    QList<ProjectSummary> projectSummaries() const;

    // Metric tiles and texts of the report.
    QString totalSizeText() const;
    QString targetCountText() const;  // the number of items
    QString projectCountText() const; // linked projects " / " projects of the sheet
    int issueCount() const;
    QString issueLine() const; // empty without issues
    QString rowSizeText(const ProjectSummary& row) const;
    QString rowTargetCountText(const ProjectSummary& row) const;
    QString scanningText() const;

    // Footer: Rescan and Remove stand there while a report with items waits for removal.
    bool showsRescan() const;
    bool rescanEnabled() const;
    bool closeEnabled() const;
    bool showsRemove() const;
    bool removeEnabled() const;
    // While removing the button shows a spinner in place of its title.
    bool removeShowsSpinner() const { return m_isRemoving; }
    QString removeTitle() const;

    QString confirmationTitle() const;
    std::optional<QString> confirmationMessage() const;

    // After the removal.
    bool completedWithFailures() const;
    QString completionDetail() const;
    std::optional<QString> completionFailureLine() const;

    // The sheet being shown, the Rescan button, the Remove button, the dialog's two buttons, and Close (or
    // Escape): refused, returning false, while removing; otherwise stops a running scan and closes.
    void show();
    void pressRescan();
    void pressRemove();
    void confirmRemoval();
    void cancelRemovalConfirmation();
    bool requestClose();

    // The two operations behind the buttons; their tasks end once the state holds the result.
    QCoro::Task<void> runScan();
    QCoro::Task<void> runRemoval();

signals:
    void changed();
    void closed();

private:
    qint64 totalBytes() const;

    QList<RemoteProject> m_projects;
    std::optional<XcodeBuildDataScanReport> m_report;
    std::optional<XcodeBuildDataRemovalResult> m_removalResult;
    bool m_isScanning = true;
    bool m_isRemoving = false;
    bool m_showsRemovalConfirmation = false;
    bool m_isClosed = false;
    CancellationFlag m_scanCancel;
};

} // namespace corvane
