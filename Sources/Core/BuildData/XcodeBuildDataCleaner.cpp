/*
 * Finds the build folders and archives that belong to given projects and deletes them on request.
 * For each project a scan walks its folder, collects bundle identifiers from definition files and
 * built apps, adds the global DerivedData folders whose recorded workspace lies in the project,
 * and then picks global archives by those identifiers. The items meet in one table keyed by path,
 * and are sized and sorted after the last project. Removal takes such a report and checks each
 * item against the disk again before deleting it. The table and the read caches live for a single
 * scan.
 */
#include "BuildData/XcodeBuildDataCleaner.h"

#include "BuildData/BuildDataFileSystem.h"
#include "BuildData/BuildDataPath.h"
#include "BuildData/PropertyListText.h"
#include "Process/BackgroundCall.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <optional>
#include <system_error>

namespace corvane {

namespace FS = BuildDataFileSystem;

namespace {

// Folders below a project root that are listed: the root's own entries are at depth 1, so build data
// and definition files lie at most four levels below the root.
constexpr int unlistedDepth = 4;
// A project.pbxproj of a large workspace runs to a few megabytes.
constexpr qint64 largestDefinitionFile = 64 * 1024 * 1024;

// A folder that already ends in a slash gets no second one: "/" and "Users" give "/Users".
QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Without a slash lastIndexOf gives -1, so the text is taken from position 0, which is all of it.
QString lastComponent(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isDefinitionFile(const QString& name) {
    return name == QLatin1String("project.pbxproj") || name == QLatin1String("project.yml") ||
           pathExtension(name) == QLatin1String("xcconfig");
}

// An archive's Info.plist nests the app's identifier under ApplicationProperties, whereas an app's
// own Info.plist has it at the top level; hence the two-step key path.
std::optional<QString> archiveBundleIdentifier(const QString& archive) {
    return propertyListFileText(
        joined(archive, QStringLiteral("Info.plist")),
        {QStringLiteral("ApplicationProperties"), QStringLiteral("CFBundleIdentifier")});
}

struct ProjectWalk {
    QStringList foundFolders;
    QStringList definitionFiles;
};

// Breadth first, links never followed and found folders never entered.
ProjectWalk scanProjectDirectory(const QString& root, const CancellationFlag& cancel) {
    ProjectWalk walk;
    // Probed on its own because this check follows links: an export folder that is a link, or lies
    // under a linked build folder, is skipped by the walk below.
    const QString exportFolder = joined(root, QStringLiteral("build/export"));
    if (FS::isDirectoryFollowingLinks(exportFolder))
        walk.foundFolders.append(exportFolder);
    struct Pending {
        QString path;
        int depth;
    };
    std::deque<Pending> queue{{root, 0}};
    while (!queue.empty() && !cancel.isCancelled()) {
        // Taken out before the pop, which destroys the queue's own element.
        const Pending next = std::move(queue.front());
        queue.pop_front();
        // The root has depth 0, so folders of depth 0 to 3 are listed and one of depth 4 is queued
        // but dropped here. Thus root/a/b/c/App.xcconfig is found, and root/a/b/c/d/App.xcconfig
        // is not.
        if (next.depth >= unlistedDepth)
            continue;
        const auto entries = FS::list(next.path);
        if (!entries)
            continue;
        for (const auto& entry : *entries) {
            if (entry.isSymbolicLink)
                continue;
            const QString path = joined(next.path, entry.name);
            if (entry.isDirectory) {
                if (isProjectBuildDataFolder(path, root))
                    walk.foundFolders.append(path);
                else
                    queue.push_back({path, next.depth + 1});
            } else if (entry.isRegularFile && isDefinitionFile(entry.name)) {
                // Regular files only: a named pipe with such a name would hold the read forever.
                walk.definitionFiles.append(path);
            }
        }
    }
    // The export folder is usually met twice, before the walk and in it.
    QSet<QString> seen;
    // Duplicates are recognised by normalised path, but the path is kept as it was found, and the
    // first occurrence keeps its place.
    QStringList unique;
    for (const QString& folder : std::as_const(walk.foundFolders))
        if (const QString key = normalizedBuildDataPath(folder); !seen.contains(key)) {
            seen.insert(key);
            unique.append(folder);
        }
    walk.foundFolders = unique;
    return walk;
}

// The entries of a scan, keyed by normalised path; the first registration decides the kind.
class ScanTable {
public:
    // A path that is already known gains the project and nothing else. If one project registers a
    // folder as project data and another reaches it as DerivedData, it stays one entry of kind
    // project with both IDs.
    void add(const QString& path, XcodeBuildDataArtifactKind kind, const QUuid& projectID) {
        const QString key = normalizedBuildDataPath(path);
        if (const auto found = m_index.constFind(key); found != m_index.cend()) {
            m_entries[*found].projectIDs.insert(projectID);
            return;
        }
        // The size before the append is the position the new entry will take. Positions are
        // stored, not pointers, because the list may move its elements as it grows.
        m_index.insert(key, m_entries.size());
        m_entries.append(XcodeBuildDataArtifact{key, 0, kind, {projectID}});
    }
    // Sorting through this reference leaves the positions in m_index stale, so nothing may be
    // added afterwards; scan sorts after its last add.
    QList<XcodeBuildDataArtifact>& entries() { return m_entries; }

private:
    QHash<QString, qsizetype> m_index;
    QList<XcodeBuildDataArtifact> m_entries;
};

// What one scan reads once however many projects ask: a workspace folder's recorded workspace, an
// archive's app and the apps built into a folder.
class ScanReads {
public:
    explicit ScanReads(const CancellationFlag& cancel) : m_cancel(cancel) {}

    // A folder without a readable workspace is remembered as an empty optional, so the failed read
    // is not repeated for the next project either.
    std::optional<QString> workspacePath(const QString& derivedDataFolder) {
        if (const auto found = m_workspaces.constFind(derivedDataFolder); found != m_workspaces.cend())
            return *found;
        std::optional<QString> workspace = propertyListFileText(
            joined(derivedDataFolder, QStringLiteral("info.plist")), {QStringLiteral("WorkspacePath")});
        // Normalised here because scan compares it with a normalised project root.
        if (workspace)
            workspace = normalizedBuildDataPath(*workspace);
        m_workspaces.insert(derivedDataFolder, workspace);
        return workspace;
    }

    std::optional<QString> archiveIdentifier(const QString& archive) {
        if (const auto found = m_archives.constFind(archive); found != m_archives.cend())
            return *found;
        const auto identifier = archiveBundleIdentifier(archive);
        m_archives.insert(archive, identifier);
        return identifier;
    }

    // Keyed by normalised path, since folders arrive both as the project walk found them and as
    // joined from the global DerivedData path.
    QSet<QString> built(const QString& folder) {
        const QString key = normalizedBuildDataPath(folder);
        if (const auto found = m_built.constFind(key); found != m_built.cend())
            return *found;
        const QSet<QString> identifiers = XcodeBuildDataCleaner::builtBundleIdentifiers(key, m_cancel);
        m_built.insert(key, identifiers);
        return identifiers;
    }

private:
    // A reference, so the flag must outlive this object; scan keeps both within one call.
    const CancellationFlag& m_cancel;
    QHash<QString, std::optional<QString>> m_workspaces;
    QHash<QString, std::optional<QString>> m_archives;
    QHash<QString, QSet<QString>> m_built;
};

// Looks exactly two levels down, as in Archives/day/App.xcarchive. isSafeRemovalTarget demands the
// same shape, so the two must change together. The archives folder itself may be a link, but day
// folders and bundles may not. Identifiers must match in full: "com.example." taken from an
// unexpanded setting does not select an archive of com.example.App.
QStringList archivesMatching(const QSet<QString>& identifiers, const QString& archivesFolder,
                             ScanReads& reads) {
    QStringList matching;
    // With no identifiers nothing can match, so the archives' property lists are not read at all.
    if (identifiers.isEmpty())
        return matching;
    const auto days = FS::list(archivesFolder, FS::FolderLink::follow);
    if (!days)
        return matching;
    for (const auto& day : *days) {
        if (!day.isDirectory || day.isSymbolicLink)
            continue;
        const QString dayFolder = joined(archivesFolder, day.name);
        const auto entries = FS::list(dayFolder);
        if (!entries)
            continue;
        for (const auto& entry : *entries) {
            if (!entry.isDirectory || entry.isSymbolicLink ||
                pathExtension(entry.name) != QLatin1String("xcarchive"))
                continue;
            const QString archive = joined(dayFolder, entry.name);
            const auto identifier = reads.archiveIdentifier(archive);
            if (identifier && identifiers.contains(*identifier))
                matching.append(archive);
        }
    }
    return matching;
}

QCollator fileBrowserCollator() {
    // The C locale would order "App10" before "App2"; English stands in there.
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

QString XcodeBuildDataCleaner::currentUserHomeDirectory() {
    return normalizedBuildDataPath(QDir::homePath());
}

QString XcodeBuildDataCleaner::globalDerivedDataPath() const {
    return joined(m_homeDirectory, QStringLiteral("Library/Developer/Xcode/DerivedData"));
}

QString XcodeBuildDataCleaner::globalArchivesPath() const {
    return joined(m_homeDirectory, QStringLiteral("Library/Developer/Xcode/Archives"));
}

XcodeBuildDataScanReport XcodeBuildDataCleaner::scan(const QList<XcodeBuildDataProjectReference>& projects,
                                                     const CancellationFlag& cancel) const {
    XcodeBuildDataScanReport report;
    // The projects travel with the report because remove looks up the owners of project items in
    // them.
    report.projects = projects;
    ScanTable table;
    ScanReads reads(cancel);
    const QString derivedDataFolder = globalDerivedDataPath();
    for (const auto& project : projects) {
        if (cancel.isCancelled())
            break;
        const QString root = normalizedBuildDataPath(project.path);
        // A project without a folder contributes no global items either: the DerivedData and
        // archive lookups are skipped along with the walk.
        if (!FS::isDirectoryFollowingLinks(root)) {
            report.issues.append(
                XcodeBuildDataScanIssue{QUuid::createUuid(), project.id,
                                        QStringLiteral("Project directory not found: ") + project.path});
            continue;
        }
        const ProjectWalk walk = scanProjectDirectory(root, cancel);
        for (const QString& folder : walk.foundFolders)
            table.add(folder, XcodeBuildDataArtifactKind::project, project.id);
        // Definition files may give identifiers cut off at a variable, while built apps carry the
        // finished text. Both sources are united before archives are matched.
        QSet<QString> identifiers = projectBundleIdentifiers(walk.definitionFiles);
        for (const QString& folder : walk.foundFolders)
            identifiers.unite(reads.built(folder));

        // Has to come before the archive lookup, because the apps built into the matching folders
        // add identifiers which that lookup uses.
        if (const auto children = FS::list(derivedDataFolder, FS::FolderLink::follow)) {
            for (const auto& child : *children) {
                if (!child.isDirectory || child.isSymbolicLink)
                    continue;
                const QString folder = joined(derivedDataFolder, child.name);
                const auto workspace = reads.workspacePath(folder);
                // Several projects can claim one folder: with roots /work and /work/app, a
                // workspace inside /work/app lies in both, and the table merges the two claims.
                if (!workspace || !isNormalizedPathInside(*workspace, root))
                    continue;
                table.add(folder, XcodeBuildDataArtifactKind::derivedData, project.id);
                identifiers.unite(reads.built(folder));
            }
        }
        for (const QString& archive : archivesMatching(identifiers, globalArchivesPath(), reads))
            table.add(archive, XcodeBuildDataArtifactKind::archive, project.id);
    }

    // Sized once per item, after every project, so an item several projects share is measured once.
    QList<XcodeBuildDataArtifact>& artifacts = table.entries();
    for (auto& artifact : artifacts)
        artifact.byteCount = FS::allocatedByteCount(artifact.path, cancel);
    const QCollator collator = fileBrowserCollator();
    // Largest first, then by path in the file browser's order. The collator ignores case, so paths
    // differing in case alone can compare equal; the stable sort then leaves them in the order
    // they were found.
    std::stable_sort(artifacts.begin(), artifacts.end(),
                     [&collator](const XcodeBuildDataArtifact& a, const XcodeBuildDataArtifact& b) {
                         if (a.byteCount != b.byteCount)
                             return a.byteCount > b.byteCount;
                         return collator.compare(a.path, b.path) < 0;
                     });
    report.artifacts = artifacts;
    return report;
}

// Looks at the disk anew, since items may have changed or gone after the scan. A refusal or an
// error is recorded for its own item and the loop goes on with the next.
XcodeBuildDataRemovalResult XcodeBuildDataCleaner::remove(const XcodeBuildDataScanReport& report) const {
    XcodeBuildDataRemovalResult result;
    for (const auto& artifact : report.artifacts) {
        const QString path = normalizedBuildDataPath(artifact.path);
        // Following links: a dangling one counts as gone.
        if (!FS::exists(path))
            continue;
        // The guard sees the normalised path and the report's own projects, so a project item
        // whose project is not in the report is refused.
        if (!isSafeRemovalTarget(artifact.kind, artifact.projectIDs, path, report.projects)) {
            result.failures.append({artifact.path, QStringLiteral("Refusing unsafe build data path.")});
            continue;
        }
        // remove_all deletes a link inside the item as a link; it never descends through one.
        std::error_code error;
        // On an error the deletion stops partway, so an item listed as a failure may already have
        // lost some of its contents.
        std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
        if (error)
            result.failures.append({artifact.path, QString::fromStdString(error.message())});
        else
            result.removedArtifacts.append(artifact);
    }
    return result;
}

QCoro::Task<XcodeBuildDataScanReport>
XcodeBuildDataCleaner::scanDetached(QList<XcodeBuildDataProjectReference> projects,
                                    CancellationFlag cancel) const {
    // The cleaner is copied into the call because the object this was called on may be gone before
    // the thread is done.
    return runInBackground(
        [cleaner = *this, projects = std::move(projects), cancel] { return cleaner.scan(projects, cancel); });
}

QCoro::Task<XcodeBuildDataRemovalResult>
XcodeBuildDataCleaner::removeDetached(XcodeBuildDataScanReport report) const {
    return runInBackground([cleaner = *this, report = std::move(report)] { return cleaner.remove(report); });
}

bool XcodeBuildDataCleaner::isSafeRemovalTarget(XcodeBuildDataArtifactKind kind,
                                                const QSet<QUuid>& projectIDs, const QString& path,
                                                const QList<XcodeBuildDataProjectReference>& projects) const {
    // Asked for every kind: a path with no entry, or one that is itself a link, is refused before
    // its place is considered.
    const auto entry = FS::entryAt(path);
    if (!entry || entry->isSymbolicLink)
        return false;
    switch (kind) {
    case XcodeBuildDataArtifactKind::derivedData:
        // Direct children only: the parent of DerivedData/App-abc/Build is App-abc, so that folder
        // is refused, and so is DerivedData itself.
        return parentBuildDataPath(path) == standardizedBuildDataPath(globalDerivedDataPath());
    case XcodeBuildDataArtifactKind::archive:
        // Two steps up must be the archives folder: Archives/day/App.xcarchive qualifies, but
        // Archives/App.xcarchive does not, as its second parent lies above Archives.
        return pathExtension(path) == QLatin1String("xcarchive") &&
               parentBuildDataPath(parentBuildDataPath(path)) ==
                   standardizedBuildDataPath(globalArchivesPath());
    case XcodeBuildDataArtifactKind::project:
        // One owning project that contains the item is enough. Projects the item is not linked to
        // are passed over, even if the path lies inside them. The name test is the one the project
        // walk uses.
        for (const auto& project : projects) {
            if (!projectIDs.contains(project.id))
                continue;
            const QString root = normalizedBuildDataPath(project.path);
            if (isPathInside(path, root) && isProjectBuildDataFolder(path, root))
                return true;
        }
        return false;
    }
    // Every enumerator has returned by now, so this refuses a value outside the enum.
    return false;
}

// A project that owns several items appears once, and an empty list gives an empty set.
QSet<QUuid> XcodeBuildDataCleaner::linkedProjectIDs(const QList<XcodeBuildDataArtifact>& artifacts) {
    QSet<QUuid> linked;
    for (const auto& artifact : artifacts)
        linked.unite(artifact.projectIDs);
    return linked;
}

// One pattern serves all the formats: an equals sign or a colon, then an optional opening quote.
// Both PRODUCT_BUNDLE_IDENTIFIER = "com.example.App"; and PRODUCT_BUNDLE_IDENTIFIER:
// com.example.App give com.example.App. A value that begins with a variable, such as
// $(PREFIX).app, gives nothing, because the first character must be a letter or digit.
QSet<QString> XcodeBuildDataCleaner::projectBundleIdentifiers(const QStringList& definitionFiles) {
    // No build-setting variable is expanded: "com.example.$(PRODUCT_NAME)" gives "com.example.".
    const QRegularExpression pattern(
        QStringLiteral(R"(PRODUCT_BUNDLE_IDENTIFIER\s*[:=]\s*"?([A-Za-z0-9][A-Za-z0-9._-]*))"));
    QSet<QString> identifiers;
    for (const QString& file : definitionFiles) {
        const auto bytes = FS::readRegularFile(file, largestDefinitionFile);
        if (!bytes)
            continue;
        // Stateless makes a UTF-8 sequence cut off at the end of the file count as an error
        // instead of being kept for a next call.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The decoder converts only when the QString is built, so the type must be spelled out
        // here and hasError asked afterwards. A file that is not valid UTF-8 is skipped whole.
        const QString text = decoder.decode(*bytes);
        if (decoder.hasError())
            continue;
        for (auto matches = pattern.globalMatch(text); matches.hasNext();) {
            const auto match = matches.next();
            if (match.capturedStart(1) >= 0)
                identifiers.insert(match.captured(1));
        }
    }
    return identifiers;
}

QSet<QString> XcodeBuildDataCleaner::builtBundleIdentifiers(const QString& folder,
                                                            const CancellationFlag& cancel) {
    QSet<QString> identifiers;
    // An archive's own Info.plist does not sit in an app bundle, so the visitor below would pass
    // it over; it is read separately.
    if (pathExtension(folder) == QLatin1String("xcarchive"))
        if (const auto identifier = archiveBundleIdentifier(folder))
            identifiers.insert(*identifier);
    FS::forEachVisibleFileNamed(folder, QByteArrayLiteral("Info.plist"), cancel, [&](const QString& file) {
        // Both bundle layouts lead to the same folder: App.app/Contents/Info.plist and
        // App.app/Info.plist each give App.app. The list of an embedded Kit.framework gives
        // Kit.framework and is ignored.
        const QString parent = parentBuildDataPath(file);
        const QString bundle =
            lastComponent(parent) == QLatin1String("Contents") ? parentBuildDataPath(parent) : parent;
        if (pathExtension(bundle) != QLatin1String("app"))
            return;
        if (const auto identifier = propertyListFileText(file, {QStringLiteral("CFBundleIdentifier")}))
            identifiers.insert(*identifier);
    });
    return identifiers;
}

} // namespace corvane
