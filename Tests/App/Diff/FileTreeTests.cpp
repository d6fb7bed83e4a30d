#include "Diff/FilePreview.h"
#include "Diff/FileTree.h"
#include "Diff/FileTreeView.h"
#include "Diff/GitChangeBadge.h"
#include "DiffTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {
namespace {

QStringList names(const QList<BridgeInspectorFileNode>& nodes) {
    QStringList result;
    for (const BridgeInspectorFileNode& node : nodes)
        result << node.name;
    return result;
}

class FileTreeBuilder : public DiffRepositoryTest {
protected:
    QString folder(const QString& name) {
        const QString path = env.root() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }
};

TEST_F(FileTreeBuilder, ABudgetOfThreeListsTheFirstFolderWithItsEntriesOnly) {
    const QString root = folder(QStringLiteral("budget"));
    for (const char* file : {"A/one", "A/two", "b", "c"})
        writeFile(root + QLatin1Char('/') + QLatin1String(file), "x");
    const QList<BridgeInspectorFileNode> tree = buildFileTree(root, root, {}, 0, 3);
    ASSERT_EQ(names(tree), QStringList{"A"});
    ASSERT_TRUE(tree[0].children.has_value());
    EXPECT_EQ(names(*tree[0].children), (QStringList{"one", "two"}));
    EXPECT_EQ((*tree[0].children)[1].relativePath, "A/two");
    EXPECT_TRUE(buildFileTree(root, root, {}, 6, 180).isEmpty());
    EXPECT_TRUE(buildFileTree(root, root, {}, 0, 0).isEmpty());
}

TEST_F(FileTreeBuilder, SkipsBuildOutputAndHiddenEntriesOrdersLikeAFileManagerAndNeverEntersALink) {
    const QString root = folder(QStringLiteral("project"));
    for (const char* file :
         {"build/out", "DerivedData/x", ".git/HEAD", "node_modules/m/i.js", ".build/y", ".hidden",
          "Build/kept", "sub/deep/file10", "sub/deep/file9", "sub/deep/empty/.keep", "z.txt", "a.txt"})
        writeFile(root + QLatin1Char('/') + QLatin1String(file), "x");
    const QString outside = folder(QStringLiteral("outside"));
    writeFile(outside + "/secret", "x");
    ASSERT_TRUE(QFile::link(outside, root + "/linked"));
    ASSERT_TRUE(QFile::link(root, root + "/sub/loop"));

    const QList<BridgeInspectorFileNode> tree = buildFileTree(root, root, {}, 0, 180);
    EXPECT_EQ(names(tree), (QStringList{"Build", "sub", "a.txt", "linked", "z.txt"}));
    const BridgeInspectorFileNode& linked = tree[3];
    EXPECT_FALSE(linked.isDirectory);
    EXPECT_FALSE(linked.children.has_value());
    const BridgeInspectorFileNode& deep = (*tree[1].children)[0];
    EXPECT_EQ(names(*deep.children), (QStringList{"empty", "file9", "file10"}));
    EXPECT_TRUE((*deep.children)[0].isDirectory);
    EXPECT_FALSE((*deep.children)[0].children.has_value()); // only a hidden entry inside
    EXPECT_EQ(names(*tree[1].children), (QStringList{"deep", "loop"}));
}

TEST_F(FileTreeBuilder, ChangesCountUpwardsAndUnreachedOnesBecomeLeavesAtTheEnd) {
    const QString root = makeRepository(QStringLiteral("repo"), {{QStringLiteral("x/y/z/deep.txt"), "a\n"},
                                                                 {QStringLiteral("x/y/other.txt"), "a\n"},
                                                                 {QStringLiteral("gone.txt"), "a\n"},
                                                                 {QStringLiteral("build/made.txt"), "a\n"}});
    writeFile(root + "/x/y/z/deep.txt", "b\n");
    writeFile(root + "/x/y/other.txt", "b\n");
    writeFile(root + "/build/made.txt", "b\n");
    QFile::remove(root + "/gone.txt");

    const QList<BridgeInspectorFileNode> items = loadFileTree(root);
    ASSERT_EQ(names(items), (QStringList{"x", "build/made.txt", "gone.txt"}));
    EXPECT_EQ(items[0].changedDescendantCount, 2);
    const BridgeInspectorFileNode& y = (*items[0].children)[0];
    EXPECT_EQ(y.changedDescendantCount, 2);
    EXPECT_EQ((*y.children)[0].changedDescendantCount, 1);
    const BridgeInspectorFileNode& gone = items[2];
    EXPECT_EQ(gone.relativePath, "gone.txt");
    EXPECT_EQ(gone.id, root + "/gone.txt");
    EXPECT_EQ(gitStatusBadgeLetter(gone.change->status), "D");
    EXPECT_FALSE(gone.children.has_value());
}

// git lists an untracked folder once, with a slash at its end, and none of the files in it: the folder's
// own row carries that change, at the top and deeper down, and no second row for it comes at the end.
TEST_F(FileTreeBuilder, AnUntrackedFolderCarriesItsChangeOnItsOwnRowOnce) {
    const QString root = makeRepository(QStringLiteral("repo"), {{QStringLiteral("kept/a.txt"), "a\n"}});
    writeFile(root + "/newfolder/a.txt", "x\n");
    writeFile(root + "/kept/newer/b.txt", "x\n");

    const QList<BridgeInspectorFileNode> items = loadFileTree(root);
    ASSERT_EQ(names(items), (QStringList{"kept", "newfolder"}));
    const BridgeInspectorFileNode& folder = items[1];
    ASSERT_TRUE(folder.change.has_value());
    EXPECT_EQ(folder.change->path, "newfolder/");
    EXPECT_EQ(gitStatusBadgeLetter(folder.change->status), "?");
    EXPECT_EQ(folder.changedDescendantCount, 1);
    ASSERT_TRUE(folder.children.has_value());
    EXPECT_FALSE((*folder.children)[0].change.has_value());
    const BridgeInspectorFileNode& kept = items[0];
    EXPECT_FALSE(kept.change.has_value());
    EXPECT_EQ(kept.changedDescendantCount, 1);
    const BridgeInspectorFileNode& newer = (*kept.children)[0];
    EXPECT_EQ(newer.name, "newer");
    ASSERT_TRUE(newer.change.has_value());
    EXPECT_EQ(newer.change->path, "kept/newer/");
}

// Qt's own listing drops a name that is not UTF-8: the tree lists it all the same, read with a
// replacement character and marked, and never enters such a folder, whose path would lead elsewhere.
TEST_F(FileTreeBuilder, NamesThatAreNotUtf8AreListedMarkedAndNeverEntered) {
    const QString root = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "a\n"}});
    const QByteArray native = QFile::encodeName(root);
    const QByteArray badFile = native + "/onlybad\x9b.txt";
    const QByteArray badFolder = native + "/dir\xff";
    const QByteArray inside = badFolder + "/inside.txt";
    ASSERT_EQ(::mkdir(badFolder.constData(), 0700), 0);
    for (const QByteArray& path : {badFile, inside}) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }

    const QList<BridgeInspectorFileNode> items = loadFileTree(root);
    const QString bad = QStringLiteral("onlybad\uFFFD.txt");
    const QString folder = QStringLiteral("dir\uFFFD");
    // git names the untracked folder with its slash: the walk's folder carries that change, once.
    ASSERT_EQ(names(items), (QStringList{folder, "a.txt", bad}));
    EXPECT_TRUE(items[0].unreadableName);
    EXPECT_TRUE(items[0].isDirectory);
    EXPECT_FALSE(items[0].children.has_value());
    ASSERT_TRUE(items[0].change.has_value());
    EXPECT_EQ(items[0].change->path, folder + "/");
    EXPECT_EQ(items[0].change->status, "??");
    EXPECT_EQ(items[0].changedDescendantCount, 1);
    EXPECT_FALSE(items[1].unreadableName);
    EXPECT_TRUE(items[2].unreadableName);
    ASSERT_TRUE(items[2].change.has_value());
    EXPECT_EQ(items[2].change->status, "??");

    // The folder preview lists it too, marked the same way.
    FilePreview preview(root);
    ASSERT_EQ(preview.kind(), FilePreview::Kind::folder);
    auto* list = preview.findChild<QListWidget*>(QStringLiteral("previewFolder"));
    const QList<QListWidgetItem*> rows = list->findItems(bad, Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->toolTip(), unreadableNameNote(false));
    EXPECT_EQ(list->findItems(folder, Qt::MatchExactly).value(0)->toolTip(), unreadableNameNote(true));
    EXPECT_TRUE(list->findItems(QStringLiteral("a.txt"), Qt::MatchExactly)[0]->toolTip().isEmpty());
}

TEST(GitStatusBadge, LetterFollowsThePriorityOfTheStatus) {
    const std::pair<const char*, const char*> cases[] = {{"??", "?"}, {"AD", "A"}, {"RM", "R"}, {" D", "D"},
                                                         {"UU", "U"}, {" M", "M"}, {"MM", "M"}, {"T ", "M"}};
    for (const auto& [status, letter] : cases)
        EXPECT_EQ(gitStatusBadgeLetter(QString::fromLatin1(status)), QString::fromLatin1(letter)) << status;
}

class FilesTab : public DiffRepositoryTest {};

TEST_F(FilesTab, ShowsBadgesAndCountsAndKeepsFoldsByIDAcrossTrees) {
    const QString repo = makeRepository(QStringLiteral("repo"), {{QStringLiteral("kept.txt"), "a\n"},
                                                                 {QStringLiteral("gone.txt"), "a\n"},
                                                                 {QStringLiteral("dir/inner.txt"), "a\n"}});
    QFile::remove(repo + "/gone.txt");
    writeFile(repo + "/dir/inner.txt", "b\n");

    FileTreeView tab;
    tab.resize(300, 400);
    tab.show();
    QStringList expansions;
    QStringList previewed;
    QObject::connect(&tab, &FileTreeView::expansionChanged, &tab, [&](const QString& id, bool expanded) {
        expansions << QFileInfo(id).fileName() + (expanded ? "+" : "-");
    });
    QObject::connect(&tab, &FileTreeView::previewRequested, &tab,
                     [&](const BridgeInspectorFileNode& node) { previewed << node.relativePath; });
    tab.setItems(loadFileTree(repo), {});
    QTreeWidget* tree = tab.tree();
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    QTreeWidgetItem* dir = tree->topLevelItem(0);
    EXPECT_EQ(dir->data(0, Qt::UserRole + 2).toInt(), 1);
    QTreeWidgetItem* gone = tree->topLevelItem(2);
    EXPECT_EQ(gone->text(0), "gone.txt");
    EXPECT_EQ(gitStatusBadgeLetter(gone->data(0, Qt::UserRole + 1).toString()), "D");

    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(dir).center());
    EXPECT_TRUE(dir->isExpanded());
    EXPECT_EQ(expansions, QStringList{"dir+"});

    // A new tree keeps the fold it is handed; the tree's own arrow key folds as a click does.
    tab.setItems(loadFileTree(repo), tab.expandedIDs());
    dir = tree->topLevelItem(0);
    ASSERT_TRUE(dir->isExpanded());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(dir->child(0)).center());
    EXPECT_EQ(previewed, QStringList{"dir/inner.txt"});
    tree->setCurrentItem(dir);
    QTest::keyClick(tree, Qt::Key_Left);
    EXPECT_FALSE(dir->isExpanded());
    EXPECT_EQ(expansions, (QStringList{"dir+", "dir-"}));
    EXPECT_TRUE(tab.expandedIDs().isEmpty());
}

} // namespace
} // namespace corvane::test
