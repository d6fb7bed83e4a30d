#pragma once

#include "BuildData/XcodeBuildDataRemovalResult.h"
#include "BuildData/XcodeBuildDataScanReport.h"
#include "Platform/CancellationFlag.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace corvane {

// Finds the Xcode build data that belongs to registered projects and removes it on request. It looks
// inside each project folder (DerivedData and RunDerivedData folders, "DerivedData.stale." leftovers,
// archive bundles, build/export), in the global DerivedData folder (per-workspace folders whose workspace
// lies in a project) and in the global archive folder (archives of an app a project builds). A plain value
// holding only the home folder: any thread may use it, and calls share nothing. Both operations block on
// the file system; the detached forms run them on a thread of their own.
class XcodeBuildDataCleaner {
public:
    explicit XcodeBuildDataCleaner(QString homeDirectory) : m_homeDirectory(std::move(homeDirectory)) {}

    // The current user's home folder, normalised as every other path of the cleaner.
    static QString currentUserHomeDirectory();

    const QString& homeDirectory() const { return m_homeDirectory; }
    QString globalDerivedDataPath() const;
    QString globalArchivesPath() const;

    // Never fails: a project folder that is missing is an issue of the report, anything else that cannot
    // be read counts as absent. A cancelled scan stops early; what it returns then is incomplete.
    XcodeBuildDataScanReport scan(const QList<XcodeBuildDataProjectReference>& projects,
                                  const CancellationFlag& cancel = CancellationFlag()) const;

    // Deletes, for good, every item of the report that is still there and passes the guard below.
    XcodeBuildDataRemovalResult remove(const XcodeBuildDataScanReport& report) const;

    // Run on a thread of their own, each with its own copy of the cleaner and of the input. Make the task
    // in a statement of its own before awaiting it (see runInBackground).
    QCoro::Task<XcodeBuildDataScanReport> scanDetached(QList<XcodeBuildDataProjectReference> projects,
                                                       CancellationFlag cancel = CancellationFlag()) const;
    QCoro::Task<XcodeBuildDataRemovalResult> removeDetached(XcodeBuildDataScanReport report) const;

    // The removal's guard over a normalised item path: never a link; a DerivedData item directly inside
    // the global DerivedData folder; an archive bundle in a per-day folder of the global archive folder;
    // a project item inside one of its own projects with a project build-data name or place.
    bool isSafeRemovalTarget(XcodeBuildDataArtifactKind kind, const QSet<QUuid>& projectIDs,
                             const QString& path,
                             const QList<XcodeBuildDataProjectReference>& projects) const;

    static QSet<QUuid> linkedProjectIDs(const QList<XcodeBuildDataArtifact>& artifacts);

    // Bundle identifiers named by project definition files (project.pbxproj, *.xcconfig, project.yml).
    static QSet<QString> projectBundleIdentifiers(const QStringList& definitionFiles);
    // Bundle identifiers of what was built into a folder: the archive's own app and every app inside.
    static QSet<QString> builtBundleIdentifiers(const QString& folder,
                                                const CancellationFlag& cancel = CancellationFlag());

private:
    QString m_homeDirectory;
};

} // namespace corvane
