#include "Diff/CommitChangesPreview.h"
#include "Diff/DiffPane.h"
#include "Diff/FileDiffPreview.h"
#include "Diff/FileEditorPopover.h"
#include "Diff/FileTree.h"
#include "Diff/GitDiffPreviewPopover.h"
#include "Diff/NativeDiffView.h"
#include "Diff/WrappingLabel.h"
#include "DiffTestSupport.h"
#include "Git/GitCommandRunner.h"
#include "Git/GitSnapshotLoader.h"
#include "Support/OnScreenLook.h"

#include <QApplication>
#include <QClipboard>
#include <QCoroTimer>
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace corvane::test {
namespace {

BridgeGitScopedChange changeOf(const QString& path, BridgeGitChangeScope scope) {
    switch (scope) {
    case BridgeGitChangeScope::staged:
        return {path, QStringLiteral("M "), scope, QStringLiteral("M"), BridgeGitChangeKind::modified};
    case BridgeGitChangeScope::workingTree:
        return {path, QStringLiteral(" M"), scope, QStringLiteral("M"), BridgeGitChangeKind::modified};
    case BridgeGitChangeScope::untracked:
        break;
    }
    return {path, QStringLiteral("??"), scope, QStringLiteral("?"), BridgeGitChangeKind::untracked};
}

// The hunk buttons in view, top to bottom.
QList<QPushButton*> hunkButtons(QWidget* root, const char* name) {
    QList<QPushButton*> buttons;
    for (QPushButton* button : root->findChildren<QPushButton*>(QString::fromLatin1(name))) {
        if (button->isVisible())
            buttons.append(button);
    }
    std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->y() < b->y(); });
    return buttons;
}

// Clicks the `index`-th hunk button of that name in view; false when there is none.
bool clickHunkButton(QWidget* root, const char* name, int index) {
    QPushButton* button = hunkButtons(root, name).value(index);
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

class ChangeSetPopover : public DiffRepositoryTest {
protected:
    void SetUp() override {
        DiffRepositoryTest::SetUp();
        root = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), numberedLines()},
                                                       {QStringLiteral("b.txt"), numberedLines()}});
    }

    // Changes lines 2 and 18 of `file`: two hunks, far enough apart to stay apart.
    void changeTwoLines(const QString& file) {
        QByteArray text = numberedLines();
        text.replace("line 2\n", "line two\n").replace("line 18\n", "line eighteen\n");
        writeFile(root + QLatin1Char('/') + file, text);
    }

    // Hunk actions as the inspector runs them: through the git service, then a rebuilt request.
    DiffPreviewActions gitActions() {
        DiffPreviewActions actions;
        actions.stageHunk = [this](const BridgeGitScopedChange&, const QByteArray& patch) {
            ++stagedHunks;
            lastResult = runGitOperation(GitOp::StageHunk{patch}, root);
        };
        actions.revertHunk = [this](const BridgeGitScopedChange& change, const QByteArray& patch) {
            ++revertedHunks;
            lastResult = runGitOperation(GitOp::ReverseApplyHunk{patch, change.scope}, root);
        };
        return actions;
    }

    std::unique_ptr<GitDiffPreviewPopover> open(QList<BridgeGitScopedChange> changes,
                                                DiffLoaders loaders = DiffLoaders::git()) {
        auto popover = std::make_unique<GitDiffPreviewPopover>(
            BridgeGitDiffPreviewRequest{root, std::move(changes)}, gitActions(), std::move(loaders));
        popover->show();
        EXPECT_TRUE(
            waitUntil([&] { return popover->contentView()->pane()->state() != DiffPane::State::loading; }));
        return popover;
    }

    QString git(const QString& arguments) { return bash(QStringLiteral("git ") + arguments, root); }

    QString root;
    int stagedHunks = 0;
    int revertedHunks = 0;
    BridgeGitCommandResult lastResult;
};

TEST_F(ChangeSetPopover, StagingTheSecondHunkLeavesOnlyItInTheIndex) {
    changeTwoLines(QStringLiteral("a.txt"));
    auto popover = open({changeOf(QStringLiteral("a.txt"), BridgeGitChangeScope::workingTree)});
    ASSERT_EQ(hunkButtons(popover.get(), "stageHunkButton").size(), 2);
    ASSERT_TRUE(clickHunkButton(popover.get(), "stageHunkButton", 1));
    EXPECT_EQ(stagedHunks, 1);
    EXPECT_FALSE(lastResult.error.has_value()) << lastResult.stderr.toStdString();
    const QString cached = git(QStringLiteral("diff --cached"));
    EXPECT_TRUE(cached.contains("+line eighteen"));
    EXPECT_FALSE(cached.contains("line two"));

    // The rebuilt request keeps the selection and loads the diff again: only the first hunk is left.
    BridgeGitDiffPreviewRequest rebuilt = popover->request();
    rebuilt.refreshID = QUuid::createUuid();
    popover->setRequest(rebuilt);
    EXPECT_EQ(popover->contentView()->pane()->state(), DiffPane::State::loading);
    ASSERT_TRUE(waitUntil([&] { return popover->contentView()->pane()->state() == DiffPane::State::diff; }));
    EXPECT_EQ(hunkButtons(popover.get(), "stageHunkButton").size(), 1);
}

// The red "Revert File" reads on the face its style paints, in the light and the dark palette.
TEST_F(ChangeSetPopover, TheRevertFileButtonReadsInBothPalettes) {
    changeTwoLines(QStringLiteral("a.txt"));
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkTestPalette() : original);
        auto popover = open({changeOf(QStringLiteral("a.txt"), BridgeGitChangeScope::workingTree)});
        auto* revert = popover->findChild<QPushButton*>(QStringLiteral("discardFileButton"));
        ASSERT_TRUE(revert && revert->isEnabled());
        const QImage face = revert->grab().toImage();
        face.save(QStringLiteral("diff-preview-revert-file-%1.png").arg(dark ? "dark" : "light"));
        EXPECT_GE(contrastInPicture(face, revert->rect().adjusted(5, 5, -5, -5)), 4.5)
            << (dark ? "dark" : "light");
    }
    QApplication::setPalette(original);
}

TEST_F(ChangeSetPopover, AHunkRevertWaitsForConfirmation) {
    changeTwoLines(QStringLiteral("a.txt"));
    auto popover = open({changeOf(QStringLiteral("a.txt"), BridgeGitChangeScope::workingTree)});
    const auto question = [&] {
        return popover->findChild<QDialog*>(QStringLiteral("hunkRevertConfirmation"));
    };
    const auto asking = [&] { return question() && question()->isVisible(); };

    ASSERT_TRUE(clickHunkButton(popover.get(), "revertHunkButton", 0));
    ASSERT_TRUE(asking());
    EXPECT_TRUE(question()->findChild<QLabel*>(QStringLiteral("questionMessage"))->text().contains("a.txt"));
    QTest::keyClick(question(), Qt::Key_Escape);
    EXPECT_FALSE(asking());
    EXPECT_FALSE(popover->pendingHunkRevert().has_value());
    EXPECT_EQ(revertedHunks, 0);
    EXPECT_TRUE(git(QStringLiteral("diff")).contains("+line two"));

    // Return takes the safe answer: the hunk stays.
    ASSERT_TRUE(clickHunkButton(popover.get(), "revertHunkButton", 0));
    QTest::keyClick(question(), Qt::Key_Return);
    EXPECT_FALSE(asking());
    EXPECT_EQ(revertedHunks, 0);
    EXPECT_TRUE(git(QStringLiteral("diff")).contains("+line two"));

    ASSERT_TRUE(clickHunkButton(popover.get(), "revertHunkButton", 0));
    QTest::mouseClick(popover->findChild<QPushButton*>(QStringLiteral("hunkRevertConfirm")), Qt::LeftButton);
    EXPECT_FALSE(asking());
    EXPECT_EQ(revertedHunks, 1);
    EXPECT_FALSE(lastResult.error.has_value()) << lastResult.stderr.toStdString();
    const QString diff = git(QStringLiteral("diff"));
    EXPECT_FALSE(diff.contains("line two"));
    EXPECT_TRUE(diff.contains("+line eighteen"));
}

TEST_F(ChangeSetPopover, EachScopeOffersOnlyWhatGitCanDoWithIt) {
    changeTwoLines(QStringLiteral("a.txt"));
    git(QStringLiteral("add a.txt"));
    writeFile(root + "/new.txt", "fresh\ntext\n");
    struct Case {
        BridgeGitScopedChange change;
        bool stageFile, unstageFile, discardFile;
        int stageHunks, revertHunks;
    };
    const Case cases[] = {
        {changeOf(QStringLiteral("a.txt"), BridgeGitChangeScope::staged), false, true, false, 0, 2},
        {changeOf(QStringLiteral("new.txt"), BridgeGitChangeScope::untracked), true, false, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change.path.toStdString());
        auto popover = open({c.change});
        EXPECT_EQ(popover->contentView()->pane()->state(), DiffPane::State::diff);
        EXPECT_EQ(popover->findChild<QPushButton*>("stageFileButton")->isEnabled(), c.stageFile);
        EXPECT_EQ(popover->findChild<QPushButton*>("unstageFileButton")->isEnabled(), c.unstageFile);
        EXPECT_EQ(popover->findChild<QPushButton*>("discardFileButton")->isEnabled(), c.discardFile);
        EXPECT_EQ(hunkButtons(popover.get(), "stageHunkButton").size(), c.stageHunks);
        EXPECT_EQ(hunkButtons(popover.get(), "revertHunkButton").size(), c.revertHunks);
    }
}

// Each load is numbered and only the newest number is shown, so a late load of A must never land under
// B's revert buttons.
TEST_F(ChangeSetPopover, ALateLoadOfTheFormerFileNeverReplacesTheShownOne) {
    changeTwoLines(QStringLiteral("a.txt"));
    changeTwoLines(QStringLiteral("b.txt"));
    const BridgeGitScopedChange a = changeOf(QStringLiteral("a.txt"), BridgeGitChangeScope::workingTree);
    const BridgeGitScopedChange b = changeOf(QStringLiteral("b.txt"), BridgeGitChangeScope::workingTree);
    int finishedLoads = 0;
    DiffLoaders loaders = DiffLoaders::git();
    loaders.changeDiff = [&finishedLoads, git = DiffLoaders::git()](
                             QString root, BridgeGitFileChange change) -> QCoro::Task<ChangeDiff> {
        const bool slow = change.path == QLatin1String("a.txt");
        auto load = git.changeDiff(std::move(root), std::move(change));
        ChangeDiff diff = co_await std::move(load);
        if (slow) {
            QTimer delay;
            delay.setSingleShot(true);
            delay.start(400);
            co_await delay;
        }
        ++finishedLoads;
        co_return diff;
    };
    auto popover = std::make_unique<GitDiffPreviewPopover>(BridgeGitDiffPreviewRequest{root, {a, b}},
                                                           gitActions(), loaders);
    popover->show();
    popover->select(b.id());
    ASSERT_TRUE(waitUntil([&] { return finishedLoads == 2; }));
    ASSERT_EQ(popover->contentView()->pane()->state(), DiffPane::State::diff);
    const QList<BridgeNativeDiffRow>& rows = popover->contentView()->pane()->diffView()->rows();
    EXPECT_EQ(rows.first().content, "b.txt");

    ASSERT_TRUE(clickHunkButton(popover.get(), "revertHunkButton", 0));
    QTest::mouseClick(popover->findChild<QPushButton*>("hunkRevertConfirm"), Qt::LeftButton);
    EXPECT_FALSE(lastResult.error.has_value()) << lastResult.stderr.toStdString();
    EXPECT_TRUE(git(QStringLiteral("diff -- a.txt")).contains("+line two"));
    EXPECT_FALSE(git(QStringLiteral("diff -- b.txt")).contains("line two"));
}

TEST_F(ChangeSetPopover, ANewSetOfChangesStartsAfreshAndAnEmptyOneShowsNothing) {
    changeTwoLines(QStringLiteral("a.txt"));
    changeTwoLines(QStringLiteral("b.txt"));
    const BridgeGitScopedChange a = changeOf(QStringLiteral("a.txt"), BridgeGitChangeScope::workingTree);
    const BridgeGitScopedChange b = changeOf(QStringLiteral("b.txt"), BridgeGitChangeScope::workingTree);
    auto popover = open({a, b});
    QWidget* rowB = nullptr;
    for (QWidget* row : popover->findChildren<QWidget*>("changeRow"))
        rowB = row->property("changeID") == b.id() ? row : rowB;
    ASSERT_TRUE(rowB);
    QTest::mouseClick(rowB, Qt::LeftButton);
    EXPECT_EQ(popover->selectedChange()->id(), b.id());
    ASSERT_TRUE(waitUntil([&] { return popover->contentView()->pane()->state() == DiffPane::State::diff; }));
    ASSERT_TRUE(clickHunkButton(popover.get(), "revertHunkButton", 0));
    ASSERT_TRUE(popover->pendingHunkRevert().has_value());

    popover->setRequest({root, {b, changeOf(QStringLiteral("a.txt"), BridgeGitChangeScope::staged)}});
    EXPECT_FALSE(popover->pendingHunkRevert().has_value());
    EXPECT_EQ(popover->selectedChange()->id(), b.id());
    popover->setRequest({root, {}});
    EXPECT_FALSE(popover->selectedChange().has_value());
    EXPECT_FALSE(popover->findChild<QWidget*>("changeDetail")
                     ->findChild<QPushButton*>("stageFileButton")
                     ->isVisible());
}

// An untracked file too long for a whole diff shows its start in the git tab's popover and in the files
// tab's preview alike, and both say that it is only the start and how much of the file it is.
TEST_F(ChangeSetPopover, AnUntrackedFileTooLongForAWholeDiffShowsItsStartAndSaysHowMuch) {
    const QByteArray line = QByteArray(99, 'c') + '\n';
    const qint64 tenMegabytes = 10'000'000;
    const struct {
        const char* name;
        QByteArray content;
        qsizetype addedRows;
        QString note;
    } cases[] = {
        {"copy.txt", line.repeated(tenMegabytes / 100), kUntrackedDiffByteLimit / 100,
         QStringLiteral("Only the start of this file is shown: its first %1 lines, %2 of %3.")
             .arg(QLocale().toString(kUntrackedDiffByteLimit / 100),
                  QLocale().formattedDataSize(kUntrackedDiffByteLimit),
                  QLocale().formattedDataSize(tenMegabytes))},
        {"one-line.txt", QByteArray(tenMegabytes, 'o'), 1,
         QStringLiteral(
             "Only the start of this file is shown: its first %1 of %2, all within its first line, "
             "which goes on past them.")
             .arg(QLocale().formattedDataSize(kUntrackedDiffByteLimit),
                  QLocale().formattedDataSize(tenMegabytes))},
    };
    for (const auto& c : cases) {
        writeFile(root + QLatin1Char('/') + c.name, c.content);
        const BridgeGitScopedChange change = changeOf(c.name, BridgeGitChangeScope::untracked);
        const auto added = [](DiffPane* pane) {
            const auto& rows = pane->diffView()->rows();
            return std::count_if(rows.begin(), rows.end(), [](const BridgeNativeDiffRow& row) {
                return row.kind == BridgeNativeDiffRow::Kind::added;
            });
        };

        auto popover = open({change});
        DiffPane* pane = popover->contentView()->pane();
        ASSERT_EQ(pane->state(), DiffPane::State::diff) << c.name << " " << pane->message().toStdString();
        EXPECT_EQ(added(pane), c.addedRows) << c.name;
        EXPECT_EQ(pane->note(), c.note) << c.name;
        EXPECT_TRUE(popover->findChild<QLabel*>("diffPartialNote")->isVisible()) << c.name;

        BridgeInspectorFileNode node;
        node.id = node.path = root + QLatin1Char('/') + c.name;
        node.rootPath = root;
        node.name = node.relativePath = c.name;
        node.change = BridgeGitFileChange{c.name, QStringLiteral("??"), std::nullopt};
        FileEditorPopover file(node);
        auto* preview = qobject_cast<FileDiffPreview*>(file.readOnlyView());
        ASSERT_TRUE(preview) << c.name;
        ASSERT_TRUE(waitUntil([&] { return preview->pane()->state() != DiffPane::State::loading; }));
        ASSERT_EQ(preview->pane()->state(), DiffPane::State::diff) << c.name;
        EXPECT_EQ(added(preview->pane()), c.addedRows) << c.name;
        EXPECT_EQ(preview->pane()->note(), c.note) << c.name;
    }

    // A diff shown whole says nothing of a start.
    writeFile(root + QStringLiteral("/small.txt"), "s\n");
    auto popover = open({changeOf(QStringLiteral("small.txt"), BridgeGitChangeScope::untracked)});
    ASSERT_EQ(popover->contentView()->pane()->state(), DiffPane::State::diff);
    EXPECT_EQ(popover->contentView()->pane()->note(), "");
    EXPECT_FALSE(popover->findChild<QLabel*>("diffPartialNote")->isVisible());
}

// Each row on screen stands for one line git printed (or, for an untracked file, one line of the file):
// no empty row after a hunk's last line, none between the two sides of a file changed in both.
TEST_F(ChangeSetPopover, EveryRowShownIsALineOfTheDiff) {
    changeTwoLines(QStringLiteral("a.txt"));
    git(QStringLiteral("add a.txt"));
    writeFile(root + "/a.txt", numberedLines().replace("line 10\n", "line ten\n"));
    changeTwoLines(QStringLiteral("b.txt"));
    writeFile(root + "/new.txt", "x\ny\n");
    const auto lineCount = [](const QString& text) { return qsizetype(text.count(u'\n')); };
    const auto expectRows = [](const QList<BridgeNativeDiffRow>& rows, qsizetype lines) {
        EXPECT_EQ(rows.size(), lines);
        for (const BridgeNativeDiffRow& row : rows)
            EXPECT_FALSE(row.content.isEmpty() && row.kind != BridgeNativeDiffRow::Kind::context);
    };

    auto popover = open({changeOf(QStringLiteral("b.txt"), BridgeGitChangeScope::workingTree)});
    ASSERT_EQ(popover->contentView()->pane()->state(), DiffPane::State::diff);
    {
        SCOPED_TRACE("two hunks of one side");
        expectRows(popover->contentView()->pane()->diffView()->rows(), lineCount(git("diff -- b.txt")));
    }
    popover->setRequest({root, {changeOf(QStringLiteral("new.txt"), BridgeGitChangeScope::untracked)}});
    ASSERT_TRUE(waitUntil([&] { return popover->contentView()->pane()->state() == DiffPane::State::diff; }));
    {
        SCOPED_TRACE("an untracked file of two lines");
        expectRows(popover->contentView()->pane()->diffView()->rows(), 4 + 2);
    }

    // The files tab's preview shows both sides of a file staged and then edited again.
    FileDiffPreview both(root,
                         BridgeGitFileChange{QStringLiteral("a.txt"), QStringLiteral("MM"), std::nullopt});
    both.show();
    ASSERT_TRUE(waitUntil([&] { return both.pane()->state() == DiffPane::State::diff; }));
    SCOPED_TRACE("both sides");
    expectRows(both.pane()->diffView()->rows(),
               lineCount(git("diff --cached -- a.txt")) + lineCount(git("diff -- a.txt")));
}

// Each row of the git tab's diff window says which copy of its file it shows, and a change with no diff to
// show says why, in the git tab's window and in the files tab's preview alike: a file staged in part is
// listed once for the index and once for the working tree, an untracked file that is no text is shown as
// a binary file (its name, size, type and Open), and a folder whose name is not UTF-8 is called a folder.
TEST_F(ChangeSetPopover, EachRowSaysWhichCopyItShowsAndEachEmptyPreviewSaysWhy) {
    const QString replacement(QChar::ReplacementCharacter);
    const struct {
        const char* name;
        QString setUp;
        QStringList rows;    // accessible names, top to bottom
        QStringList details; // the line under each row's name
        DiffPane::State shown;
        QString message;
        QString filesTab; // what the files tab's preview of the first row says; empty: not asked
    } cases[] = {
        {"one hunk staged",
         QStringLiteral(
             "printf 'line one\\n' > a.txt && git add a.txt && printf 'line one\\nline two\\n' > a.txt"),
         {"a.txt, Staged", "a.txt, Working Tree"},
         {"Staged · a.txt", "Working Tree · a.txt"},
         DiffPane::State::diff,
         "",
         ""},
        {"untracked binary file",
         QStringLiteral("printf 'ab\\0cd\\n' > blob.bin"),
         {"blob.bin, Untracked"},
         {"Untracked · blob.bin"},
         DiffPane::State::file,
         "This is a binary file of 6 bytes: it has no lines to compare.",
         "This is a binary file of 6 bytes: it has no lines to compare."},
        {"folder name not UTF-8",
         QStringLiteral("mkdir $'bad\\xff' && printf 'x\\n' > $'bad\\xff/inner.txt'"),
         {"bad" + replacement + "/, Untracked"},
         {"Untracked · bad" + replacement + "/"},
         DiffPane::State::message,
         "bad" + replacement + "/: the folder name is not valid UTF-8, so its diff cannot be shown.",
         "bad" + replacement +
             ": the folder name is not valid UTF-8, so it cannot be opened or previewed here."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = makeRepository(QString::fromLatin1(c.name).replace(' ', '-'), {{"a.txt", ""}});
        bash(c.setUp, folder);
        root = folder;
        const QList<BridgeGitScopedChange> changes = loadRepositorySnapshot(root, 1).scopedChanges();
        auto popover = open(changes);
        QStringList rows, details;
        QList<QWidget*> shown = popover->findChildren<QWidget*>("changeRow");
        std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        for (QWidget* row : shown) {
            rows << row->accessibleName();
            details << row->toolTip();
            // The row's first line, right of its symbol, is the name: something is written there.
            const QImage image = row->grab().toImage();
            const QColor background = image.pixelColor(image.width() - 3, 2);
            int ink = 0;
            for (int y = 0; y < image.height() / 2; ++y)
                for (int x = 28; x < image.width() - 8; ++x)
                    ink += colourDistance(image.pixelColor(x, y), background) > 150;
            EXPECT_GT(ink, 10) << row->accessibleName().toStdString() << ": no name on its first line";
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(details, c.details);
        DiffPane* pane = popover->contentView()->pane();
        EXPECT_EQ(pane->state(), c.shown);
        if (c.shown != DiffPane::State::diff) {
            EXPECT_EQ(pane->message(), c.message);
        }
        if (c.shown == DiffPane::State::file) {
            // As the files tab shows a committed binary file.
            EXPECT_EQ(pane->findChild<WrappingLabel*>("previewName")->fullText(), "blob.bin");
            EXPECT_EQ(pane->findChild<WrappingLabel*>("previewSize")->fullText(),
                      QLocale().formattedDataSize(6));
            EXPECT_FALSE(pane->findChild<WrappingLabel*>("previewType")->fullText().isEmpty());
            EXPECT_TRUE(pane->findChild<QPushButton*>("previewOpenExternally")->isEnabled());
        }
        if (c.filesTab.isEmpty())
            continue;

        // The files tab opens the entry as its tree lists it, with the change git reports.
        FileTreeEntry entry;
        for (const FileTreeEntry& listed : listFileTreeEntries(root))
            if (listed.name != QLatin1String("a.txt"))
                entry = listed;
        BridgeInspectorFileNode node;
        node.id = node.path = root + QLatin1Char('/') + entry.name;
        node.rootPath = root;
        node.name = node.relativePath = entry.name;
        node.isDirectory = entry.isDirectory;
        node.unreadableName = entry.unreadableName;
        if (!entry.isDirectory)
            node.change = BridgeGitFileChange{entry.name, QStringLiteral("??"), std::nullopt};
        FileEditorPopover file(node);
        file.show();
        QString said;
        if (auto* preview = qobject_cast<FileDiffPreview*>(file.readOnlyView())) {
            ASSERT_TRUE(waitUntil([&] { return preview->pane()->state() != DiffPane::State::loading; }));
            EXPECT_EQ(preview->pane()->state(), c.shown);
            said = preview->pane()->message();
        } else {
            said = file.findChild<WrappingLabel*>("loadFailedText")->fullText();
        }
        EXPECT_EQ(said, c.filesTab);
    }
}

TEST(NativeDiffViewFocus, HoverFocusesOneHunkAndALateLeaveOfTheOtherButtonKeepsIt) {
    NativeDiffView view;
    QString diff = QStringLiteral("diff --git a/f b/f\n@@ -1 +1 @@\n-a\n+b\n@@ -9 +9 @@\n-c\n+d\n");
    view.setDiff(diff);
    EXPECT_EQ(view.hunkFocus(view.rows()[2]), BridgeNativeDiffHunkFocus::none); // no actions: no focus
    QList<QByteArray> pressed;
    view.setHunkActions([&](const QByteArray& patch) { pressed << patch; }, [](const QByteArray&) {});
    const QByteArray first = *view.rows()[1].hunkPatch;
    const QByteArray second = *view.rows()[4].hunkPatch;
    EXPECT_EQ(view.hunkFocus(view.rows()[0]), BridgeNativeDiffHunkFocus::none);
    EXPECT_EQ(view.hunkFocus(view.rows()[2]), BridgeNativeDiffHunkFocus::scoped);

    view.updateHunkFocus(true, first, BridgeNativeDiffHunkAction::stage);
    EXPECT_EQ(view.hunkFocus(view.rows()[2]), BridgeNativeDiffHunkFocus::stageFocused);
    EXPECT_EQ(view.hunkFocus(view.rows()[5]), BridgeNativeDiffHunkFocus::scoped);
    // From stage straight onto revert: the revert enter may come before the stage leave.
    view.updateHunkFocus(true, first, BridgeNativeDiffHunkAction::revert);
    view.updateHunkFocus(false, first, BridgeNativeDiffHunkAction::stage);
    EXPECT_EQ(view.hunkFocus(view.rows()[1]), BridgeNativeDiffHunkFocus::revertFocused);
    view.updateHunkFocus(false, first, BridgeNativeDiffHunkAction::revert);
    EXPECT_EQ(view.focusedHunkPatch(), std::nullopt);

    view.performHunkAction(second, BridgeNativeDiffHunkAction::stage);
    EXPECT_EQ(pressed, QList<QByteArray>{second});
    EXPECT_EQ(view.hunkFocus(view.rows()[6]), BridgeNativeDiffHunkFocus::stageFocused);
}

TEST(NativeDiffViewSelection, DraggingSelectsWholeRowsAndCopyTakesTheirTexts) {
    NativeDiffView view;
    view.setDiff(QStringLiteral("@@ -1,2 +1,2 @@\n-old\n+new\n context"));
    view.resize(600, 300);
    view.show();
    const auto centre = [&](int row) {
        return view.rowRect(row).center() -
               QPoint(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value());
    };
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, centre(1));
    QMouseEvent drag(QEvent::MouseMove, centre(2), view.viewport()->mapToGlobal(centre(2)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &drag);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, centre(2));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "old\nnew");
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.selectedText(), "@@ -1,2 +1,2 @@\nold\nnew\ncontext");
}

class CommitPreview : public DiffRepositoryTest {};

TEST_F(CommitPreview, ShowsWhatACommitChangedOrGitsError) {
    const QString root = makeRepository(QStringLiteral("repo"), {{QStringLiteral("old.txt"), numberedLines()},
                                                                 {QStringLiteral("b.txt"), "b\n"}});
    bash(QStringLiteral("git mv old.txt new.txt && echo more >> b.txt && git commit -qam change"), root);
    const QString commit = bash(QStringLiteral("git rev-parse HEAD"), root).trimmed();

    CommitChangesPreview preview({root, commit, QStringLiteral("change")});
    ASSERT_TRUE(waitUntil([&] { return preview.result().has_value(); }));
    EXPECT_EQ(preview.findChild<QLabel*>("commitShortID")->text(), commit.left(12));
    ASSERT_EQ(preview.pane()->state(), DiffPane::State::diff);
    QStringList headers;
    for (const BridgeNativeDiffRow& row : preview.pane()->diffView()->rows()) {
        if (row.kind == BridgeNativeDiffRow::Kind::fileHeader)
            headers << row.content;
    }
    EXPECT_EQ(headers, (QStringList{"b.txt", "new.txt"}));
    EXPECT_TRUE(hunkButtons(&preview, "stageHunkButton").isEmpty());

    CommitChangesPreview unknown({root, QStringLiteral("0123456789abcdef"), QStringLiteral("missing")});
    ASSERT_TRUE(waitUntil([&] { return unknown.result().has_value(); }));
    EXPECT_EQ(unknown.findChild<QLabel*>("commitShortID")->text(), "0123456789ab");
    ASSERT_EQ(unknown.pane()->state(), DiffPane::State::message);
    EXPECT_TRUE(unknown.pane()->message().contains("0123456789abcdef"))
        << unknown.pane()->message().toStdString();
}

} // namespace
} // namespace corvane::test
