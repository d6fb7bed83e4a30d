/*
 * Turns a repository snapshot into a tree of row values and decides which menu entries a branch or
 * recent location gets. repositoryOutline fills each section first and copies the sections into
 * the root last, with branchNode shaping local and remote branches alike. Ids tie one outline to
 * the next: GitOutlineTreeModel matches rows by them and asks sameRow whether a matched row has
 * changed.
 */
#include "GitPanel/GitOutlineNode.h"

#include "Git/BridgeGitRepositorySnapshot.h"
#include "GitPanel/GitRefNames.h"
#include "Kit/PlainTextLabel.h"
#include "Localization/LocalizedText.h"

#include <QDir>

namespace corvane {

// initiallyOpen is left out along with the children, so a node that differs only there counts as
// the same row and the tree model keeps its old value. A new field that the view shows has to be
// compared here, or the model will not announce a change to it.
bool GitOutlineNode::sameRow(const GitOutlineNode& other) const {
    return id == other.id && kind == other.kind && title == other.title && subtitle == other.subtitle &&
           symbol == other.symbol && tint == other.tint && count == other.count &&
           highlighted == other.highlighted && record == other.record;
}

namespace {

QString text(const char* key, const QStringList& arguments = {}) {
    return localizedText(QString::fromLatin1(key), QStringLiteral("App"), arguments);
}

// Tint and record keep their defaults, so a header carries no branch or location. A count of
// nullopt means the header has no number at all, as for the repository and each remote.
GitOutlineNode header(const QString& id, const QString& title, const QString& symbol,
                      std::optional<qint64> count, bool open) {
    GitOutlineNode node;
    node.id = id;
    node.kind = GitOutlineNode::Kind::header;
    node.title = title;
    node.symbol = symbol;
    node.count = count;
    node.initiallyOpen = open;
    return node;
}

// The id comes from the branch and the title from the caller, so a remote branch can show a
// shorter name without losing its identity.
GitOutlineNode branchNode(const BridgeGitBranch& branch, const QString& displayName) {
    GitOutlineNode node;
    node.id = branch.id();
    node.kind = GitOutlineNode::Kind::branch;
    node.title = displayName;
    // The current branch gives up its upstream in the subtitle for the "current" text; another
    // branch without an upstream gets an empty subtitle.
    if (branch.isCurrent) {
        node.subtitle = text("inspector.git.branches.current");
        node.symbol = QStringLiteral("arrow.triangle.branch");
        node.tint = GitOutlineNode::Tint::accent;
        node.highlighted = true;
    } else {
        node.subtitle = branch.upstream.value_or(QString());
        node.symbol = QStringLiteral("point.3.connected.trianglepath.dotted");
    }
    // sameRow compares the whole record, so a change in a branch field that the row does not show
    // still refreshes the row.
    node.record = branch;
    return node;
}

} // namespace

GitOutlineNode repositoryOutline(const BridgeGitRepositorySnapshot& snapshot) {
    GitOutlineNode root = header(QStringLiteral("repository"), QDir(snapshot.root).dirName(),
                                 QStringLiteral("shippingbox"), std::nullopt, true);
    root.subtitle = snapshot.branchTitle();

    GitOutlineNode branches =
        header(QStringLiteral("section:branches"), text("inspector.git.branches"),
               QStringLiteral("point.3.connected.trianglepath.dotted"), snapshot.branches.size(), true);
    for (const BridgeGitBranch& branch : snapshot.localBranches())
        branches.children.append(branchNode(branch, branch.name));

    GitOutlineNode recent = header(QStringLiteral("section:recent"), text("inspector.git.recentLocations"),
                                   QStringLiteral("clock"), snapshot.recentLocations.size(), false);
    // QList::first must not be asked for more than the list holds, hence the min: 12 locations
    // give 8 rows and 3 give 3. The header still counts all 12.
    for (const BridgeGitRecentLocation& location :
         snapshot.recentLocations.first(std::min(outlineListLimit, snapshot.recentLocations.size()))) {
        GitOutlineNode node;
        node.id = location.id();
        node.kind = GitOutlineNode::Kind::recentLocation;
        node.title = location.name;
        node.subtitle =
            location.isCurrent ? text("inspector.git.branches.current") : location.commitID.left(7);
        node.symbol = location.kind == BridgeGitRecentLocationKind::commit
                          ? QStringLiteral("point.topleft.down.to.point.bottomright.curvepath")
                          : QStringLiteral("clock.arrow.circlepath");
        node.tint = location.isCurrent ? GitOutlineNode::Tint::accent : GitOutlineNode::Tint::secondaryInk;
        node.highlighted = location.isCurrent;
        node.record = location;
        recent.children.append(node);
    }

    GitOutlineNode tags = header(QStringLiteral("section:tags"), text("inspector.git.tags"),
                                 QStringLiteral("tag"), snapshot.tags.size(), false);
    for (const BridgeGitTag& tag : snapshot.tags.first(std::min(outlineListLimit, snapshot.tags.size()))) {
        GitOutlineNode node;
        // Tag and stash rows stay of kind plain with no record. The prefix keeps their ids apart
        // from those of other sections, which matters because the model's indexOfID searches the
        // whole tree.
        node.id = QStringLiteral("tag:") + tag.id();
        node.title = tag.name;
        node.subtitle = tag.commitID.left(7);
        node.symbol = QStringLiteral("tag.fill");
        node.tint = GitOutlineNode::Tint::orange;
        tags.children.append(node);
    }

    GitOutlineNode stash = header(QStringLiteral("section:stash"), text("inspector.git.stash"),
                                  QStringLiteral("archivebox"), snapshot.stashEntries.size(), false);
    for (const BridgeGitStashEntry& entry :
         snapshot.stashEntries.first(std::min(outlineListLimit, snapshot.stashEntries.size()))) {
        GitOutlineNode node;
        node.id = QStringLiteral("stash:") + entry.id();
        // A stash without a message shows its ref name twice, as title and as subtitle.
        node.title = entry.message.isEmpty() ? entry.refName : entry.message;
        node.subtitle = entry.refName;
        node.symbol = QStringLiteral("archivebox");
        stash.children.append(node);
    }

    GitOutlineNode remotes = header(QStringLiteral("section:remotes"), text("inspector.git.remotes"),
                                    QStringLiteral("network"), snapshot.remotes.size(), true);
    // Remotes and their branches are not cut to outlineListLimit. Each remote starts closed inside
    // the open section.
    for (const BridgeGitRemote& remote : snapshot.remotes) {
        GitOutlineNode group =
            header(QStringLiteral("remote:") + remote.name, remote.name,
                   QStringLiteral("externaldrive.connected.to.line.below"), std::nullopt, false);
        for (const RemoteGroupBranch& entry : remoteGroupBranches(snapshot, remote.name))
            group.children.append(branchNode(entry.branch, entry.displayName));
        remotes.children.append(group);
    }

    // The sections are copied here, so rows added to one of them after this line would not reach
    // the outline. An empty section is still included, which keeps the same five ids in the same
    // order from one snapshot to the next.
    root.children = {branches, recent, tags, stash, remotes};
    return root;
}

// Entries that cannot apply right now are disabled, while delete is left out unless the branch is
// local and not current. For an idle repository and a remote branch that is not current, checkout,
// createBranch and mergeFrom are enabled, mergeTo is disabled and delete is absent.
QList<GitMenuEntry> branchMenuEntries(const BridgeGitBranch& branch, bool isRunning) {
    const bool current = branch.isCurrent;
    // The flags after the text are enabled, destructive and separatorBefore, in that order:
    // mergeFrom passes false for destructive only to reach its separator.
    QList<GitMenuEntry> entries = {
        {QStringLiteral("checkout"), text("inspector.git.checkout", {plainTextMenuName(branch.name)}),
         !isRunning && !current},
        {QStringLiteral("createBranch"), text("inspector.git.branch.create.fromBranch"), !isRunning},
        {QStringLiteral("mergeFrom"), text("inspector.git.merge.fromBranch"), !isRunning && !current, false,
         true},
        {QStringLiteral("mergeTo"), text("inspector.git.merge.toBranch"),
         !isRunning && !current && branch.kind != BridgeGitBranchKind::remote},
    };
    if (branch.kind == BridgeGitBranchKind::local && !current)
        entries.append(
            {QStringLiteral("delete"), text("inspector.git.branch.delete"), !isRunning, true, true});
    return entries;
}

// The single checkout entry stays in the menu for the current location, but disabled.
QList<GitMenuEntry> recentLocationMenuEntries(const BridgeGitRecentLocation& location, bool isRunning) {
    return {{QStringLiteral("checkout"), text("inspector.git.checkout", {plainTextMenuName(location.name)}),
             !isRunning && !location.isCurrent}};
}

} // namespace corvane
