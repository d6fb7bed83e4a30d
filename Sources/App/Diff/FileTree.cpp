/*
 * Builds the file list of a project folder by joining what is on disk with what git reports as
 * changed. The changes are read first, into a table keyed by path relative to the project folder.
 * A recursive walk of the disk then looks up each entry's relative path in that table and sums
 * change counts upwards from the leaves. Changes that no row accounts for are appended at the end
 * as flat leaves. The join rests on both sides spelling a relative path the same way, so a change
 * to how one side builds it must be made to the other.
 */
#include "Diff/FileTree.h"

#include "Git/GitCommandRunner.h"
#include "Git/GitOutputParsers.h"
#include "Git/GitRepositoryReaders.h"
#include "Git/GitSortOrder.h"
#include "Git/GitText.h"
#include "Localization/LocalizedText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

namespace corvane {
namespace {

// Only a real folder counts: QFileInfo::isDir follows links, and a link may lead anywhere, itself included.
bool isRealDirectory(const QFileInfo& info) {
    return info.isDir() && !info.isSymLink();
}

// git names every change from the work tree's top level, and lists the whole repository's changes from
// any folder in it. A project deeper inside keeps its own changes, named from the project folder (where
// the tree's diffs then run), and leaves out the rest of the repository.
GitChangeTable projectChanges(const QString& root) {
    const BridgeGitCommandResult status = runGitOperation(GitOp::Status{}, root);
    const QList<BridgeGitFileChange> all = parseStatusEntries(status.stdout);
    // The location is needed only to trim paths, so it is not looked up when there are no changes.
    // If it cannot be found the prefix is empty and every path is kept as git gave it.
    const QString prefix =
        all.isEmpty() ? QString() : loadWorkTreeLocation(root).value_or(GitWorkTreeLocation{}).prefix;
    // A path listed twice (deleted in the index, back on disk) shows its later entry, the file as it is.
    GitChangeTable own;
    for (BridgeGitFileChange change : all) {
        // With the prefix "app/", "app/src/a.cpp" becomes "src/a.cpp" and "lib/b.cpp" is dropped.
        // An entry equal to the prefix is the project folder itself, which would be left with an
        // empty path.
        if (!change.path.startsWith(prefix) || change.path.size() == prefix.size())
            continue;
        change.path.remove(0, prefix.size());
        own.insert(change.path, change);
    }
    return own;
}

// The change git lists for the entry at `relativePath`. git names an untracked folder with a slash at its
// end ("newfolder/"), and a submodule without one.
std::optional<BridgeGitFileChange> changeOf(const GitChangeTable& changes, const QString& relativePath,
                                            bool isDirectory) {
    if (isDirectory) {
        if (const auto found = changes.constFind(relativePath + QLatin1Char('/'));
            found != changes.constEnd())
            return *found;
    }
    if (const auto found = changes.constFind(relativePath); found != changes.constEnd())
        return *found;
    return std::nullopt;
}

// Visits a node before its children, in list order, and hands out references into the list, which
// must not be changed meanwhile.
template <typename Visit> void forEachNode(const QList<BridgeInspectorFileNode>& nodes, const Visit& visit) {
    for (const BridgeInspectorFileNode& node : nodes) {
        visit(node);
        if (node.children)
            forEachNode(*node.children, visit);
    }
}

} // namespace

QStringList BridgeInspectorFileNode::allRelativePaths() const {
    QStringList paths{relativePath};
    if (children) {
        for (const BridgeInspectorFileNode& child : *children)
            paths += child.allRelativePaths();
    }
    return paths;
}

bool BridgeInspectorFileNode::operator==(const BridgeInspectorFileNode& other) const {
    if (id != other.id || rootPath != other.rootPath || path != other.path || name != other.name ||
        isDirectory != other.isDirectory || relativePath != other.relativePath ||
        unreadableName != other.unreadableName || change != other.change ||
        changedDescendantCount != other.changedDescendantCount ||
        children.has_value() != other.children.has_value())
        return false;
    // Both sides are known to agree on having children here, so reading the other's list is valid.
    // The four-iterator form also compares lengths, and each pair of children comes back through
    // this operator.
    return !children ||
           std::equal(children->cbegin(), children->cend(), other.children->cbegin(), other.children->cend());
}

// The leaf stays a non-directory even when git names a folder, so it has no children and its count
// is just its own change.
BridgeInspectorFileNode BridgeInspectorFileNode::makeForChange(const BridgeGitFileChange& change,
                                                               const QString& rootPath) {
    BridgeInspectorFileNode node;
    node.id = rootPath + QLatin1Char('/') + change.path;
    node.rootPath = rootPath;
    node.path = node.id;
    node.name = change.path;
    node.relativePath = change.path;
    node.unreadableName = isUnreadableGitPath(change.path);
    node.change = change;
    node.changedDescendantCount = 1;
    return node;
}

bool BridgeInspectorFileNode::unreadableFolderName() const {
    // A change leaf is never marked as a directory, so its name, which is the whole relative path,
    // is examined instead.
    return unreadableName && (isDirectory || isUnreadableFolderPath(name));
}

QString unreadableNameNote(bool folder) {
    return localizedText(folder ? QStringLiteral("inspector.files.unreadableName.folderNote")
                                : QStringLiteral("inspector.files.unreadableName.note"));
}

QString unreadableNameRefusal(const QString& name, bool folder) {
    return localizedText(folder ? QStringLiteral("inspector.files.unreadableName.openFolder")
                                : QStringLiteral("inspector.files.unreadableName.open"),
                         QStringLiteral("App"), {name});
}

QString unreadablePathDiffRefusal(const QString& path) {
    return localizedText(isUnreadableFolderPath(path)
                             ? QStringLiteral("inspector.git.unreadableName.folderPreview")
                             : QStringLiteral("inspector.git.unreadableName.preview"),
                         QStringLiteral("App"), {path});
}

bool isIgnoredFileTreeName(const QString& name) {
    // The match is exact and case-sensitive, and it applies to files as well as folders. Changes
    // inside such a folder still reach the user as leaves added by loadFileTree.
    static const QSet<QString> names{QStringLiteral(".git"), QStringLiteral(".build"),
                                     QStringLiteral("build"), QStringLiteral("DerivedData"),
                                     QStringLiteral("node_modules")};
    return names.contains(name);
}

bool fileTreeOrder(const QString& a, const QString& b) {
    // Both arguments must be paths that lead to the entries, since the folder test reads the disk;
    // only their last components are compared.
    const bool aFolder = isRealDirectory(QFileInfo(a));
    const bool bFolder = isRealDirectory(QFileInfo(b));
    if (aFolder != bFolder)
        return aFolder;
    return localizedStandardCompare(QFileInfo(a).fileName(), QFileInfo(b).fileName()) < 0;
}

QList<FileTreeEntry> listFileTreeEntries(const QString& directory) {
    QList<FileTreeEntry> entries;
    const QByteArray folder = QFile::encodeName(directory);
    DIR* listing = ::opendir(folder.constData());
    if (!listing)
        return entries;
    while (const dirent* entry = ::readdir(listing)) {
        // The raw bytes are copied because the next readdir call may overwrite the entry, and they
        // are needed again for lstat.
        const QByteArray raw(entry->d_name);
        // Hidden entries, "." and ".." among them, stay out.
        if (raw.startsWith('.'))
            continue;
        // Stateless makes a sequence cut off at the end of the name count as an error instead of
        // waiting for more input. The decoding happens on assignment to the QString, so hasError
        // must be read after it.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        FileTreeEntry listed;
        listed.name = decoder.decode(raw);
        listed.unreadableName = decoder.hasError();
        if (isIgnoredFileTreeName(listed.name))
            continue;
        // Only a real folder counts: a link may lead anywhere, itself included.
        struct stat status {};
        // Built from the raw bytes, so a name that is not UTF-8 is still classified correctly. If
        // lstat fails, the entry is listed as a file.
        const QByteArray path = folder + '/' + raw;
        listed.isDirectory = ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
        entries.append(std::move(listed));
    }
    ::closedir(listing);
    std::sort(entries.begin(), entries.end(), [](const FileTreeEntry& a, const FileTreeEntry& b) {
        if (a.isDirectory != b.isDirectory)
            return a.isDirectory;
        // Two names that decode to the same text compare equal, and std::sort promises no order
        // between them.
        return localizedStandardCompare(a.name, b.name) < 0;
    });
    return entries;
}

QList<BridgeInspectorFileNode> buildFileTree(const QString& directory, const QString& rootPath,
                                             const GitChangeTable& changes, int depth, int budget) {
    // The project folder is depth 0, so folders at depth 5 are still listed and those below them
    // become leaves without children.
    if (depth > 5 || budget < 1)
        return {};
    // Made absolute and cleaned in the same way as each entry's path below, so that the prefix
    // test compares like with like.
    const QString root = QDir::cleanPath(QFileInfo(rootPath).absoluteFilePath());
    QList<BridgeInspectorFileNode> nodes;
    int running = budget;
    for (const FileTreeEntry& entry : listFileTreeEntries(directory)) {
        if (running < 1)
            break;
        const QString listed = QDir(directory).filePath(entry.name);
        BridgeInspectorFileNode node;
        node.isDirectory = entry.isDirectory;
        node.unreadableName = entry.unreadableName;
        QList<BridgeInspectorFileNode> children;
        // A path made of a name read with replacement characters would lead nowhere, or elsewhere.
        if (node.isDirectory && !node.unreadableName)
            children = buildFileTree(listed, rootPath, changes, depth + 1, running - 1);
        const QString standardised = QDir::cleanPath(QFileInfo(listed).absoluteFilePath());
        // With the root "/p/app", "/p/app/src/a.cpp" gives "src/a.cpp", the form the change table
        // is keyed by.
        node.relativePath =
            standardised.startsWith(root + QLatin1Char('/')) ? standardised.mid(root.size() + 1) : entry.name;
        node.change = changeOf(changes, node.relativePath, node.isDirectory);
        // Children are complete by now, so one changed file adds one to each folder above it.
        // Entries the walk did not reach are not counted.
        node.changedDescendantCount = node.change ? 1 : 0;
        for (const BridgeInspectorFileNode& child : children)
            node.changedDescendantCount += child.changedDescendantCount;
        node.id = listed;
        node.rootPath = rootPath;
        node.path = listed;
        node.name = entry.name;
        // Charges the row and its direct children, not deeper descendants: from 180, a folder with
        // 10 children leaves 169. The size must be read before the list is moved away.
        running -= 1 + int(children.size());
        if (!children.isEmpty())
            node.children = std::move(children);
        nodes.append(std::move(node));
    }
    return nodes;
}

QList<BridgeInspectorFileNode> loadFileTree(const std::optional<QString>& projectPath) {
    if (!projectPath)
        return {};
    const QString root = *projectPath;
    const GitChangeTable changes = projectChanges(root);
    QList<BridgeInspectorFileNode> tree = buildFileTree(root, root, changes, 0, kFileTreeBudget);
    QSet<QString> known;
    for (const BridgeInspectorFileNode& node : tree) {
        for (const QString& path : node.allRelativePaths())
            known.insert(path);
    }
    // A folder's own change (an untracked folder's) is on the folder's row.
    forEachNode(tree, [&known](const BridgeInspectorFileNode& node) {
        // The row of an untracked folder has the path "newfolder" while its change is
        // "newfolder/". Without this the same change would appear a second time as a leaf.
        if (node.change)
            known.insert(node.change->path);
    });
    QList<BridgeGitFileChange> extra;
    for (const BridgeGitFileChange& change : changes) {
        if (!known.contains(change.path))
            extra.append(change);
    }
    sortByLocalizedStandardOrder(extra, [](const BridgeGitFileChange& change) { return change.path; });
    // These leaves come after the tree's own rows and are not added to any folder's count.
    for (const BridgeGitFileChange& change : extra)
        tree.append(BridgeInspectorFileNode::makeForChange(change, root));
    return tree;
}

} // namespace corvane
