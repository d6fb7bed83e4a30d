#include "Diff/FileTree.h"
#include "Diff/FileTreeView.h"
#include "Diff/GitChangeBadge.h"
#include "DiffTestSupport.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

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

TEST(GitStatusBadge, LetterFollowsThePriorityOfTheStatus) {
    const std::pair<const char*, const char*> cases[] = {{"??", "?"}, {"AD", "A"}, {"RM", "R"}, {" D", "D"},
                                                         {"UU", "U"}, {" M", "M"}, {"MM", "M"}, {"T ", "M"}};
    for (const auto& [status, letter] : cases)
        EXPECT_EQ(gitStatusBadgeLetter(QString::fromLatin1(status)), QString::fromLatin1(letter)) << status;
}

class FilesTab : public DiffRepositoryTest {};

TEST_F(FilesTab, ShowsBadgesInARepositoryAndNoneOutsideAndOnlyTheNewestRefresh) {
    const QString repo = makeRepository(
        QStringLiteral("repo"), {{QStringLiteral("kept.txt"), "a\n"}, {QStringLiteral("gone.txt"), "a\n"}});
    QFile::remove(repo + "/gone.txt");
    const QString plain = env.root() + "/plain";
    writeFile(plain + "/file.txt", "a\n");

    FileTreeView tab;
    tab.setProject(QStringLiteral("p1"), repo);
    ASSERT_TRUE(waitUntil([&] { return !tab.items().isEmpty(); }));
    QTreeWidget* tree = tab.tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* gone = tree->topLevelItem(1);
    EXPECT_EQ(gone->text(0), "gone.txt");
    EXPECT_EQ(gitStatusBadgeLetter(gone->data(0, Qt::UserRole + 1).toString()), "D");

    tab.setProject(QStringLiteral("p2"), plain);
    ASSERT_TRUE(waitUntil([&] { return tab.items().size() == 1 && tab.items()[0].name == "file.txt"; }));
    EXPECT_FALSE(tab.items()[0].change.has_value());
    EXPECT_FALSE(tree->topLevelItem(0)->data(0, Qt::UserRole + 1).isValid());
    EXPECT_FALSE(tree->topLevelItem(0)->data(0, Qt::UserRole + 2).isValid());

    QStringList previewed;
    QObject::connect(&tab, &FileTreeView::previewRequested, &tab,
                     [&](const BridgeInspectorFileNode& node) { previewed << node.relativePath; });
    tab.resize(300, 400);
    tab.show();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(tree->topLevelItem(0)).center());
    EXPECT_EQ(previewed, QStringList{"file.txt"});

    // A slow load of the former project must never replace the tree of the project shown now.
    int loads = 0;
    tab.setLoader([&loads, repo](std::optional<QString> path) -> QCoro::Task<QList<BridgeInspectorFileNode>> {
        if (path == repo) {
            QTimer delay;
            delay.setSingleShot(true);
            delay.start(300);
            co_await delay;
        }
        ++loads;
        co_return loadFileTree(path);
    });
    tab.setProject(QStringLiteral("p1"), repo);
    tab.setProject(QStringLiteral("p2"), plain);
    ASSERT_TRUE(waitUntil([&] { return loads == 2; }));
    EXPECT_EQ(names(tab.items()), QStringList{"file.txt"});

    tab.setProject(std::nullopt, std::nullopt);
    EXPECT_TRUE(tab.items().isEmpty());
}

} // namespace
} // namespace corvane::test
