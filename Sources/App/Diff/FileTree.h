#pragma once

#include "Git/BridgeGitFileChange.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// One entry of the project's file tree with the git change it carries.
struct BridgeInspectorFileNode {
    QString id;       // the entry's absolute path as listed; expansion state is kept by it
    QString rootPath; // the project folder
    QString path;     // the entry itself
    QString name;     // last path component; a change leaf's whole relative path
    bool isDirectory = false;
    QString relativePath;
    // The name is not UTF-8: it is shown with replacement characters, and no path made of it leads back
    // to the entry, so nothing can be read from it or done to it.
    bool unreadableName = false;
    // Whether the name that is not UTF-8 is a folder's: the entry's own, or one on a change leaf's path.
    bool unreadableFolderName() const;
    std::optional<BridgeGitFileChange> change;
    qint64 changedDescendantCount = 0;                      // changed entries in the subtree, itself included
    std::optional<QList<BridgeInspectorFileNode>> children; // never an empty list

    // Its own relative path, then each child's list in order.
    QStringList allRelativePaths() const;
    // Every field alike, the whole subtree included.
    bool operator==(const BridgeInspectorFileNode& other) const;
    static BridgeInspectorFileNode makeForChange(const BridgeGitFileChange& change, const QString& rootPath);
};

using GitChangeTable = QMap<QString, BridgeGitFileChange>;

// Names never listed, at any depth: build output, dependency folders, the repository itself.
bool isIgnoredFileTreeName(const QString& name);

// One entry of a folder as the tree lists it.
struct FileTreeEntry {
    QString name;             // bytes that are not UTF-8 read as replacement characters
    bool isDirectory = false; // a real folder, not a link to one
    bool unreadableName = false;
};

// A folder's entries, folders first, then names in file-manager order; hidden and ignored names are
// left out. Names that are not UTF-8 are listed too: Qt's own listing drops them, and a folder would
// hide a file from the user. Nothing when the folder cannot be read.
QList<FileTreeEntry> listFileTreeEntries(const QString& directory);

// What a row says of a name that is not UTF-8, as its tooltip and accessible description: a file's, or a
// folder's.
QString unreadableNameNote(bool folder);
// What the preview of a file or folder says instead of its content, naming it.
QString unreadableNameRefusal(const QString& name, bool folder);
// What a diff view says instead of the diff of a path that is not UTF-8 (git's, relative to its folder).
QString unreadablePathDiffRefusal(const QString& path);

// The nodes for one directory's entries, each folder with its subtree, within depth 0..5 and `budget`
// entries per listing (each folder's own listing gets what is left after it). Hidden entries are skipped.
// A symbolic link is never entered: a linked folder is a leaf, and so is a folder whose name is not
// UTF-8. Never fails; unreadable folders list nothing.
QList<BridgeInspectorFileNode> buildFileTree(const QString& directory, const QString& rootPath,
                                             const GitChangeTable& changes, int depth, int budget);

// Folders first, then names in file-manager order.
bool fileTreeOrder(const QString& a, const QString& b);

inline constexpr int kFileTreeBudget = 180;

// The files tab's list for a project folder: the tree with git status, then one leaf per change the tree
// did not reach (a deleted file, a file in a skipped folder), ordered by path. Blocks on git and the disk.
QList<BridgeInspectorFileNode> loadFileTree(const std::optional<QString>& projectPath);

} // namespace corvane
