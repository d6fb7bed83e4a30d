// The files tab and the previews on the real pane and model, against fixture repositories: the tree the
// model loads, its folds across refreshes, and the change-set popover and commit sheet whose buttons run
// the model's git actions.
#include "InspectorTestSupport.h"

#include "Diff/CodeEditor.h"
#include "Diff/CommitChangesPreview.h"
#include "Diff/DiffPane.h"
#include "Diff/FileDiffPreview.h"
#include "Diff/FileEditorPopover.h"
#include "Diff/FileTreeView.h"
#include "Diff/GitChangeBadge.h"
#include "Diff/GitDiffPreviewPopover.h"
#include "Diff/MiddleElidedLabel.h"
#include "Diff/WrappingLabel.h"
#include "GitPanel/BridgeGitChangesOutlineView.h"
#include "Inspector/BridgeInspectorView.h"
#include "Inspector/InspectorFilesTab.h"
#include "Inspector/InspectorGitTab.h"
#include "Inspector/InspectorPreviewHost.h"
#include "Inspector/InspectorSettings.h"
#include "Kit/ElidedLabel.h"
#include "Kit/PlainTextLabel.h"
#include "Support/OnScreenLook.h"
#include "Support/Waits.h"
#include "Support/WidgetWaits.h"
#include "Support/WindowManagerOnDisplay.h"
#include "Support/XInput.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace corvane::test {
namespace {

// An empty file named by `path`'s bytes as they stand (not UTF-8), and the guard that removes it: the test
// folder is removed by names read as text, which cannot name this file again.
[[nodiscard]] auto emptyFileNamedInBytes(QByteArray path) {
    QFile file;
    EXPECT_TRUE(file.open(::fopen(path.constData(), "w"), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        << path.toStdString();
    file.close();
    return qScopeGuard([path] { ::unlink(path.constData()); });
}

constexpr int kStatusRole = Qt::UserRole + 1;
constexpr int kCountRole = Qt::UserRole + 2;

QByteArray numberedLines() {
    QByteArray lines;
    for (int index = 1; index <= 20; ++index)
        lines += "line " + QByteArray::number(index) + "\n";
    return lines;
}

// Lines 2 and 19 changed: two hunks, far enough apart to stay apart.
QByteArray twoHunks() {
    return numberedLines().replace("line 2\n", "line two\n").replace("line 19\n", "line nineteen\n");
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList topLevelNames(QTreeWidget* tree) {
    QStringList names;
    for (int row = 0; row < tree->topLevelItemCount(); ++row)
        names << tree->topLevelItem(row)->text(0);
    return names;
}

QTreeWidgetItem* topLevel(QTreeWidget* tree, const QString& name) {
    for (int row = 0; row < tree->topLevelItemCount(); ++row)
        if (tree->topLevelItem(row)->text(0) == name)
            return tree->topLevelItem(row);
    return nullptr;
}

void clickRow(QTreeWidget* tree, QTreeWidgetItem* item) {
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

// The hunk buttons of that name in view, top to bottom.
QList<QPushButton*> hunkButtons(QWidget* root, const char* name) {
    QList<QPushButton*> buttons;
    for (QPushButton* button : root->findChildren<QPushButton*>(QString::fromLatin1(name)))
        if (button->isVisible())
            buttons.append(button);
    std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->y() < b->y(); });
    return buttons;
}

// Counts the mouse button releases its watched widget receives.
struct ReleaseCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease)
            ++count;
        return false;
    }
};

// Keys as a user presses them: into whichever window has the keyboard, never into a widget the test picks.
struct Keyboard {
    std::function<void(const QByteArray& letters)> type;
    std::function<void()> enter;
    std::function<void()> escape;
};

class InspectorFilesTabTest : public InspectorTest {
protected:
    std::unique_ptr<BridgeInspectorView> shownView(const std::optional<RemoteProject>& project) {
        auto view = std::make_unique<BridgeInspectorView>(project, services());
        view->resize(300, 640);
        view->show();
        return view;
    }

    static QTreeWidget* treeOf(const BridgeInspectorView& view) {
        return view.findChild<InspectorFilesTab*>()->treeView()->tree();
    }

    static InspectorPreviewHost* hostOf(const BridgeInspectorView& view) {
        return view.findChild<InspectorPreviewHost*>();
    }

    static bool loaded(BridgeInspectorModel& model, quint64 after) {
        return QTest::qWaitFor([&] { return model.fileTreeRevision() > after; }, 30000);
    }
};

TEST_F(InspectorFilesTabTest, ListsTheTreeWithBadgesKeepsFoldsAndOpensAFile) {
    const QString repo =
        makeRepository(QStringLiteral("repo"), {{QStringLiteral("kept.txt"), "a\n"},
                                                {QStringLiteral("gone.txt"), "a\n"},
                                                {QStringLiteral("dir/b.txt"), "a\n"},
                                                {QStringLiteral("dir/nested/c.txt"), "a\n"}});
    QFile::remove(repo + QStringLiteral("/gone.txt"));
    writeFile(repo + QStringLiteral("/dir/b.txt"), "b\n");
    writeFile(repo + QStringLiteral("/dir/nested/c.txt"), "c\n");
    writeFile(repo + QStringLiteral("/dir/nested/new.txt"), "new\n");
    auto view = shownView(project(repo));
    BridgeInspectorModel& model = view->model();
    ASSERT_TRUE(loaded(model, 0));
    QTreeWidget* tree = treeOf(*view);

    // The deleted file is a top-level leaf at the end, with its D; the folder counts the three below it.
    EXPECT_EQ(topLevelNames(tree), (QStringList{"dir", "kept.txt", "gone.txt"}));
    EXPECT_EQ(topLevel(tree, "dir")->data(0, kCountRole).toInt(), 3);
    EXPECT_FALSE(topLevel(tree, "kept.txt")->data(0, kStatusRole).isValid());
    EXPECT_FALSE(topLevel(tree, "kept.txt")->data(0, kCountRole).isValid());
    EXPECT_EQ(gitStatusBadgeLetter(topLevel(tree, "gone.txt")->data(0, kStatusRole).toString()), "D");

    // A fold is the model's and outlives a refresh; the new tree holds the file made since.
    clickRow(tree, topLevel(tree, "dir"));
    const QString dirID = repo + QStringLiteral("/dir");
    EXPECT_TRUE(model.expandedFileIDs().contains(dirID));
    writeFile(repo + QStringLiteral("/dir/later.txt"), "later\n");
    const quint64 before = model.fileTreeRevision();
    QTest::mouseClick(view->findChild<QToolButton*>(QStringLiteral("filesRefreshButton")), Qt::LeftButton);
    ASSERT_TRUE(loaded(model, before));
    QTreeWidgetItem* dir = topLevel(tree, "dir");
    ASSERT_TRUE(dir);
    EXPECT_TRUE(dir->isExpanded());
    EXPECT_EQ(dir->data(0, kCountRole).toInt(), 4);

    // A file opens in the editor beside the pane; its Cancel ends the preview in the model too.
    QTreeWidgetItem* kept = topLevel(tree, "kept.txt");
    clickRow(tree, kept);
    ASSERT_TRUE(model.previewItem());
    EXPECT_EQ(model.previewItem()->relativePath, "kept.txt");
    FileEditorPopover* editor = hostOf(*view)->filePreview();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->window()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->loadState() == BridgeFileEditorLoadState::editable; },
                                otherProcessWait));
    EXPECT_EQ(editor->documentText(), "a\n");
    editor->cancel();
    EXPECT_FALSE(model.previewItem());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !hostOf(*view)->filePreview(); }, otherProcessWait));
}

// The monitor's new tree keeps the user's place: the row last clicked stays the current one and the top
// row stays the same file, when new files come in above them and when only a badge changes.
TEST_F(InspectorFilesTabTest, ANewTreeKeepsTheCurrentRowAndTheTopRow) {
    QList<std::pair<QString, QByteArray>> files;
    for (int index = 1; index <= 50; ++index)
        files.append({QStringLiteral("f%1.txt").arg(index, 2, 10, QLatin1Char('0')), "x\n"});
    const QString repo = makeRepository(QStringLiteral("repo"), files);
    auto view = shownView(project(repo));
    BridgeInspectorModel& model = view->model();
    ASSERT_TRUE(loaded(model, 0));
    QTreeWidget* tree = treeOf(*view);
    const auto topRow = [&] {
        QTreeWidgetItem* top = tree->itemAt(QPoint(1, 1));
        return top ? top->text(0) : QString();
    };
    const auto currentRow = [&] { return tree->currentItem() ? tree->currentItem()->text(0) : QString(); };
    const struct {
        const char* top;
        const char* clicked;
        std::function<void()> change;
    } steps[] = {
        {"f13.txt", "f30.txt",
         [&] {
             writeFile(repo + QStringLiteral("/aa_new.txt"), "");
             writeFile(repo + QStringLiteral("/f30b.txt"), "");
         }},
        // Only a badge: the appended line makes f40.txt modified.
        {"f02.txt", "f05.txt", [&] { writeFile(repo + QStringLiteral("/f40.txt"), "x\nx\n"); }},
    };
    for (const auto& step : steps) {
        tree->scrollToItem(topLevel(tree, step.top), QAbstractItemView::PositionAtTop);
        ASSERT_EQ(topRow(), step.top);
        clickRow(tree, topLevel(tree, step.clicked));
        ASSERT_EQ(currentRow(), step.clicked);
        step.change();
        const quint64 before = model.fileTreeRevision();
        clock.advance(BridgeInspectorModel::kMonitorInterval);
        ASSERT_TRUE(loaded(model, before));
        EXPECT_EQ(currentRow(), step.clicked) << step.top;
        EXPECT_EQ(topRow(), step.top);
    }
    EXPECT_TRUE(topLevel(tree, "aa_new.txt"));
    EXPECT_EQ(gitStatusBadgeLetter(topLevel(tree, "f40.txt")->data(0, kStatusRole).toString()), "M");
}

// A file named in bytes that are not UTF-8 is listed, its name read with a replacement character and
// marked; its preview says by name why it cannot be opened, and its open button does nothing.
TEST_F(InspectorFilesTabTest, AFileNamedInBytesThatAreNotUtf8IsListedAndSaysWhyItCannotOpen) {
    const QString repo = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "a\n"}});
    const QByteArray badName = QFile::encodeName(repo) + "/onlybad\x9b.txt";
    const auto removeBad = emptyFileNamedInBytes(badName);
    auto view = shownView(project(repo));
    BridgeInspectorModel& model = view->model();
    ASSERT_TRUE(loaded(model, 0));
    QTreeWidget* tree = treeOf(*view);
    const QString name = QStringLiteral("onlybad\uFFFD.txt");
    EXPECT_EQ(topLevelNames(tree), (QStringList{"a.txt", name}));
    QTreeWidgetItem* row = topLevel(tree, name);
    EXPECT_EQ(gitStatusBadgeLetter(row->data(0, kStatusRole).toString()), "?");
    EXPECT_EQ(row->toolTip(0), unreadableNameNote(false));
    EXPECT_EQ(row->data(0, Qt::AccessibleDescriptionRole).toString(), unreadableNameNote(false));

    clickRow(tree, row);
    FileEditorPopover* editor = hostOf(*view)->filePreview();
    ASSERT_TRUE(editor);
    const QString refusal =
        name +
        QStringLiteral(": the file name is not valid UTF-8, so it cannot be opened or previewed here.");
    EXPECT_EQ(editor->loadState(), BridgeFileEditorLoadState::failed);
    EXPECT_EQ(editor->findChild<WrappingLabel*>(QStringLiteral("loadFailedText"))->fullText(), refusal);
    auto* open = editor->findChild<QToolButton*>(QStringLiteral("openExternallyButton"));
    EXPECT_FALSE(open->isEnabled());
    EXPECT_EQ(open->toolTip(), refusal);
    editor->cancel();
}

// A name too long for the window: the header's title ends in an ellipsis, as the title bar and the list
// shorten it, and is whole in its tooltip and accessible name; the message about a name that is not UTF-8
// breaks that name inside itself and keeps clear of the window's edges.
TEST_F(InspectorFilesTabTest, ALongNameEndsInAnEllipsisInTheHeaderAndWrapsInsideTheMessage) {
    // Long enough not to fit whatever the fonts.
    const QString longName = QStringLiteral(
        "a-very-long-file-name-for-testing-the-preview-header-elision-behaviour-in-the-window-"
        "a-very-long-file-name-for-testing-the-preview-header-elision-behaviour-in-the-window.txt");
    const QString repo = makeRepository(QStringLiteral("repo"), {{longName, "text\n"}});
    const QByteArray badName =
        QFile::encodeName(repo) +
        "/a-long-name-in-bytes-that-are-not-utf8-\x9b-and-run-on-across-lines-and-lines-and-lines-"
        "and-lines-and-lines-and-lines-and-lines.bin";
    const auto removeBad = emptyFileNamedInBytes(badName);
    auto view = shownView(project(repo));
    ASSERT_TRUE(loaded(view->model(), 0));
    QTreeWidget* tree = treeOf(*view);

    clickRow(tree, topLevel(tree, longName));
    FileEditorPopover* editor = hostOf(*view)->filePreview();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->window(), otherProcessWait));
    auto* title = editor->findChild<ElidedLabel*>(QStringLiteral("editorFileName"));
    ASSERT_TRUE(title);
    ASSERT_EQ(title->visibleLines().size(), 1);
    const QString shown = title->visibleLines().first();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(longName.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_LE(title->fontMetrics().horizontalAdvance(shown), title->width());
    EXPECT_EQ(title->toolTip(), plainTextToolTip(longName));
    EXPECT_EQ(title->accessibleName(), longName);
    auto* path = editor->findChild<MiddleElidedLabel*>(QStringLiteral("editorFilePath"));
    ASSERT_TRUE(path);
    EXPECT_EQ(path->fullText(), longName);
    EXPECT_TRUE(path->text().contains(QChar(0x2026))) << path->text().toStdString();
    EXPECT_EQ(path->textFormat(), Qt::PlainText);
    editor->cancel();

    const QString badShown =
        QStringLiteral("a-long-name-in-bytes-that-are-not-utf8-\uFFFD-and-run-on-across-lines-and-lines-and-"
                       "lines-and-lines-and-lines-and-lines-and-lines.bin");
    clickRow(tree, topLevel(tree, badShown));
    editor = hostOf(*view)->filePreview();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->window(), otherProcessWait));
    EXPECT_TRUE(editor->findChild<ElidedLabel*>(QStringLiteral("editorFileName"))
                    ->visibleLines()
                    .first()
                    .endsWith(QChar(0x2026)));
    auto* message = editor->findChild<WrappingLabel*>(QStringLiteral("loadFailedText"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->fullText().startsWith(badShown));
    // The lines keep clear of the window's edges, the name broken inside itself where it must be.
    const QRect inside = message->textArea();
    const QRect inWindow(message->mapTo(editor->window(), inside.topLeft()), inside.size());
    EXPECT_GE(inWindow.left(), 12);
    EXPECT_LE(inWindow.right(), editor->window()->width() - 12);
    const QStringList lines = message->visibleLines();
    EXPECT_GT(lines.size(), 1);
    for (const QString& line : lines)
        EXPECT_LE(message->fontMetrics().horizontalAdvance(line), inside.width()) << line.toStdString();
    EXPECT_EQ(message->text(), lines.join(QLatin1Char('\n')));
    EXPECT_EQ(message->accessibleName(), message->fullText());
    editor->cancel();
}

// The badges are those of the repository as it is when the tab comes into view, and follow it while the
// tab stays there; nobody has to press Refresh.
TEST_F(InspectorFilesTabTest, TheTreeIsCurrentWhenShownAndFollowsTheRepositoryWhileShown) {
    const QString repo = makeRepository(QStringLiteral("repo"), {{QStringLiteral("kept.txt"), "k\n"}});
    writeFile(repo + QStringLiteral("/a.txt"), "a\n");
    git(repo, {QStringLiteral("add"), QStringLiteral("a.txt")});
    auto view = shownView(project(repo));
    BridgeInspectorModel& model = view->model();
    ASSERT_TRUE(loaded(model, 0));
    QTreeWidget* tree = treeOf(*view);
    const auto badge = [&](const char* name) {
        QTreeWidgetItem* item = topLevel(tree, QString::fromLatin1(name));
        return item ? gitStatusBadgeLetter(item->data(0, kStatusRole).toString()) : QStringLiteral("none");
    };
    EXPECT_EQ(badge("a.txt"), "A");
    const auto clickTab = [&](const char* name) {
        QTest::mouseClick(view->findChild<QAbstractButton*>(QString::fromLatin1(name)), Qt::LeftButton);
    };

    // Changed while another tab is in view: the files tab shows the change as soon as it is back.
    clickTab("inspectorTab.git");
    EXPECT_FALSE(model.hasFilesMonitorTask());
    git(repo, {QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("a.txt")});
    writeFile(repo + QStringLiteral("/other.txt"), "o\n");
    quint64 before = model.fileTreeRevision();
    clickTab("inspectorTab.files");
    ASSERT_TRUE(loaded(model, before));
    EXPECT_EQ(badge("a.txt"), "?");
    EXPECT_EQ(badge("other.txt"), "?");

    // Changed while the tab is in view: the next beat of the monitor brings it.
    ASSERT_TRUE(model.hasFilesMonitorTask());
    git(repo, {QStringLiteral("add"), QStringLiteral("a.txt")});
    writeFile(repo + QStringLiteral("/kept.txt"), "edited\n");
    before = model.fileTreeRevision();
    clock.advance(BridgeInspectorModel::kMonitorInterval);
    ASSERT_TRUE(loaded(model, before));
    EXPECT_EQ(badge("a.txt"), "A");
    EXPECT_EQ(badge("kept.txt"), "M");

    // A beat that finds nothing new leaves the rows as they are.
    before = model.fileTreeRevision();
    const qsizetype gitRuns = spyRecords().size();
    clock.advance(BridgeInspectorModel::kMonitorInterval);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spyRecords().size() > gitRuns; }, otherProcessWait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model.isFileTreeLoading(); }, 30000));
    EXPECT_EQ(model.fileTreeRevision(), before);

    view->model().cancelInspectorTasks();
    EXPECT_FALSE(model.hasFilesMonitorTask());
}

TEST_F(InspectorFilesTabTest, EditsOpenWhenTheProjectChangesAreAskedAboutAndSaved) {
    const QString first = env.root() + QStringLiteral("/first");
    writeFile(first + QStringLiteral("/notes.txt"), "one\n");
    const QString second = env.root() + QStringLiteral("/second");
    writeFile(second + QStringLiteral("/other.txt"), "two\n");
    auto view = shownView(project(first));
    BridgeInspectorModel& model = view->model();
    ASSERT_TRUE(loaded(model, 0));
    QTreeWidget* tree = treeOf(*view);
    clickRow(tree, topLevel(tree, "notes.txt"));
    FileEditorPopover* editor = hostOf(*view)->filePreview();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->loadState() == BridgeFileEditorLoadState::editable; },
                                otherProcessWait));
    QTest::keyClicks(editor->editor(), "edited ");
    ASSERT_TRUE(editor->isDirty());

    // The question comes once the project has changed; the answer Save writes the edits.
    int asked = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* alert = QApplication::activeModalWidget();
            alert && alert->objectName() == QLatin1String("unsavedChangesAlert")) {
            ++asked;
            QTest::mouseClick(alert->findChild<QPushButton*>(QStringLiteral("alertSaveButton")),
                              Qt::LeftButton);
        }
    });
    answer.start(20);
    model.setProject(project(second));
    EXPECT_FALSE(model.previewItem());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hostOf(*view)->filePreview(); }, otherProcessWait));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(contents(first + QStringLiteral("/notes.txt")), "edited one\n");
}

// Edits the user kept when the project changed stay open with their editor, and leaving the pane later
// (a quit, the pane hidden) asks about them again instead of dropping them.
TEST_F(InspectorFilesTabTest, EditsKeptWhenTheProjectChangesAreAskedAboutAgainWhenThePaneGoes) {
    const QString first = env.root() + QStringLiteral("/first");
    const QString second = env.root() + QStringLiteral("/second");
    writeFile(first + QStringLiteral("/notes.txt"), "one\n");
    writeFile(second + QStringLiteral("/other.txt"), "two\n");
    auto view = shownView(project(first));
    BridgeInspectorModel& model = view->model();
    ASSERT_TRUE(loaded(model, 0));
    clickRow(treeOf(*view), topLevel(treeOf(*view), "notes.txt"));
    QPointer<FileEditorPopover> editor = hostOf(*view)->filePreview();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->loadState() == BridgeFileEditorLoadState::editable; },
                                otherProcessWait));
    QTest::keyClicks(editor->editor(), "edited ");

    QStringList answers{QStringLiteral("alertCancelButton"), QStringLiteral("alertDiscardButton")};
    int asked = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* alert = QApplication::activeModalWidget();
        if (!alert || alert->objectName() != QLatin1String("unsavedChangesAlert") || answers.isEmpty())
            return;
        ++asked;
        QTest::mouseClick(alert->findChild<QPushButton*>(answers.takeFirst()), Qt::LeftButton);
    });
    answer.start(20);
    model.setProject(project(second));
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, otherProcessWait));
    ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, otherProcessWait));
    // Cancelled: the editor stays, its edits in it.
    holdStill([&] { return editor && editor->isDirty() && editor->window()->isVisible(); },
              std::chrono::milliseconds(100));
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isDirty());
    EXPECT_TRUE(editor->window()->isVisible());
    // A file of the new project opens beside it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return topLevel(treeOf(*view), "other.txt") != nullptr; }, otherProcessWait));
    clickRow(treeOf(*view), topLevel(treeOf(*view), "other.txt"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return hostOf(*view)->filePreview() && hostOf(*view)->filePreview() != editor.data(); },
        otherProcessWait));

    EXPECT_TRUE(view->settleUnsavedEdits());
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(editor && editor->isDirty());
    EXPECT_EQ(contents(first + QStringLiteral("/notes.txt")), "one\n");
}

TEST_F(InspectorFilesTabTest, OutsideARepositoryNoBadgesAndWithoutAProjectNothing) {
    const QString plain = env.root() + QStringLiteral("/plain");
    writeFile(plain + QStringLiteral("/sub/file.txt"), "a\n");
    auto view = shownView(project(plain));
    BridgeInspectorModel& model = view->model();
    ASSERT_TRUE(loaded(model, 0));
    QTreeWidget* tree = treeOf(*view);
    ASSERT_EQ(topLevelNames(tree), QStringList{"sub"});
    EXPECT_FALSE(tree->topLevelItem(0)->data(0, kCountRole).isValid());
    EXPECT_FALSE(model.gitCommandError());

    auto* refresh = view->findChild<QToolButton*>(QStringLiteral("filesRefreshButton"));
    model.setProject(std::nullopt);
    EXPECT_TRUE(model.fileItems().isEmpty());
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("filesNoProject"))->isVisible());
    EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("filesList"))->isVisible());
}

TEST_F(InspectorFilesTabTest, ALateLoadOfTheFormerProjectNeverReachesTheTree) {
    const QString first = makeRepository(QStringLiteral("first"), {{QStringLiteral("old.txt"), "a\n"}});
    const QString second = env.root() + QStringLiteral("/second");
    writeFile(second + QStringLiteral("/new.txt"), "a\n");
    auto model = makeModel(project(first));
    InspectorFilesTab tab(*model);
    // The first project's git status sleeps; the second project's tree is asked for meanwhile.
    delayNextGitCall(1.0);
    model->appear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(delayToken + QStringLiteral(".taken")); },
                                otherProcessWait));
    model->setProject(project(second));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->fileItems().isEmpty(); }, 30000));
    EXPECT_EQ(model->fileItems().front().name, "new.txt");
    // The former project's late status has come back; whatever it would change, it changes within the
    // quiet spell.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delayedGitCallEnded(1.0); }, otherProcessWait));
    holdStill(
        [&] {
            QStringList names;
            for (const auto& item : model->fileItems())
                names << item.name;
            return names;
        },
        std::chrono::milliseconds(300));
    ASSERT_EQ(model->fileItems().size(), 1);
    EXPECT_EQ(model->fileItems().front().name, "new.txt");
    EXPECT_EQ(topLevelNames(tab.treeView()->tree()), QStringList{"new.txt"});
}

class InspectorPreviewHostTest : public InspectorFilesTabTest {
protected:
    std::unique_ptr<BridgeInspectorView> onGitTab(const QString& folder) {
        (void)InspectorSettings::selectedTab.write(settings, QStringLiteral("git"));
        auto view = shownView(project(folder));
        waitForQuiet(view->model());
        view->model().stopGitMonitor();
        return view;
    }

    static BridgeGitScopedChange workingChange(const BridgeInspectorModel& model, const QString& path) {
        for (const auto& change : model.gitSnapshot()->scopedChanges())
            if (change.path == path && change.scope == BridgeGitChangeScope::workingTree)
                return change;
        ADD_FAILURE() << "no working-tree change of " << path.toStdString();
        return {};
    }

    // Opens the change-set popover as the git tab's preview does and waits for its first diff.
    GitDiffPreviewPopover* preview(BridgeInspectorView& view, const QList<BridgeGitScopedChange>& changes,
                                   bool waitForDiff = true) {
        view.model().previewGitChanges(changes, *view.model().gitSnapshot());
        GitDiffPreviewPopover* popover = hostOf(view)->diffPreview();
        EXPECT_TRUE(popover && popover->window()->isVisible());
        if (popover && waitForDiff) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return popover->contentView()->pane()->state() == DiffPane::State::diff; }, 30000));
        }
        return popover;
    }

    // A repository whose f.txt differs from its commit in two hunks, shown on the git tab.
    std::unique_ptr<BridgeInspectorView> onGitTabWithTwoHunks(QString& repo) {
        repo = makeRepository(QStringLiteral("repo"), {{QStringLiteral("f.txt"), numberedLines()}});
        writeFile(repo + QStringLiteral("/f.txt"), twoHunks());
        return onGitTab(repo);
    }

    QString cached(const QString& folder) {
        return git(folder, {QStringLiteral("diff"), QStringLiteral("--cached")});
    }

    // Opens each kind of preview as a user does and types or presses Escape at once: a file clicked in the
    // files tab takes the letters into its text, and the diff of a change (a double click in the git tab)
    // and a commit's changes close at Escape. Return in the diff presses none of its buttons.
    void typeIntoWhatOpens(const Keyboard& keys) {
        const QString repo =
            makeRepository(QStringLiteral("repo"), {{QStringLiteral("notes.txt"), "first\n"},
                                                    {QStringLiteral("f.txt"), numberedLines()}});
        writeFile(repo + QStringLiteral("/f.txt"), twoHunks());
        auto view = shownView(project(repo));
        BridgeInspectorModel& model = view->model();
        const auto takesTheKeyboard = [](QWidget* window) {
            return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; },
                                   otherProcessWait);
        };
        // As a click on it would, once what opened has gone.
        const auto backToThePane = [&] {
            view->activateWindow();
            return takesTheKeyboard(view.get());
        };
        ASSERT_TRUE(backToThePane()) << "the pane's window never had the keyboard";

        ASSERT_TRUE(loaded(model, 0));
        QTreeWidget* tree = treeOf(*view);
        clickRow(tree, topLevel(tree, "notes.txt"));
        FileEditorPopover* editor = hostOf(*view)->filePreview();
        ASSERT_TRUE(editor);
        ASSERT_EQ(editor->loadState(), BridgeFileEditorLoadState::editable);
        EXPECT_TRUE(takesTheKeyboard(editor->window())) << "the editor's window";
        keys.type("typed");
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return editor->documentText() == "typedfirst\n"; }, otherProcessWait))
            << editor->documentText().toStdString();
        editor->save();
        ASSERT_TRUE(backToThePane());

        model.setSelectedTab(BridgeInspectorTab::git);
        BridgeGitChangesOutlineView* outline = view->findChild<InspectorGitTab*>()->changesOutline();
        const QString change = QStringLiteral("workingTree:M:f.txt");
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return outline->indexOfChange(change).isValid(); }, otherProcessWait));
        QTest::mouseDClick(outline->viewport(), Qt::LeftButton, {},
                           outline->visualRect(outline->indexOfChange(change)).center());
        GitDiffPreviewPopover* diff = hostOf(*view)->diffPreview();
        ASSERT_TRUE(diff);
        EXPECT_TRUE(takesTheKeyboard(diff->window())) << "the diff's window";
        keys.enter();
        keys.escape();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model.gitDiffPreview(); }, otherProcessWait))
            << "the diff stayed open";
        waitForQuiet(model);
        EXPECT_EQ(cached(repo), "") << "Return staged the file";
        ASSERT_TRUE(backToThePane());

        const QString head = git(repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
        model.showGitCommitChanges(head, QStringLiteral("first"));
        CommitChangesPreview* sheet = hostOf(*view)->commitPreview();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(takesTheKeyboard(sheet->window())) << "the commit's window";
        keys.escape();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model.gitCommitChangesPreview(); }, otherProcessWait))
            << "the commit's changes stayed open";
    }
};

// Offscreen the keys go to the window the application holds active, as the platform delivers them.
TEST_F(InspectorPreviewHostTest, WhatOpensAtAClickTakesTheKeyboard) {
    const auto press = [](auto key) {
        QWindow* window = QGuiApplication::focusWindow();
        ASSERT_TRUE(window) << "no window has the keyboard";
        QTest::keyClick(window, key);
    };
    typeIntoWhatOpens({[&](const QByteArray& letters) {
                           for (const char letter : letters)
                               press(letter);
                       },
                       [&] { press(Qt::Key_Return); }, [&] { press(Qt::Key_Escape); }});
}

TEST_F(InspectorPreviewHostTest, StagingTheSecondHunkLeavesOnlyItInTheIndexAndTheDiffFollows) {
    QString repo;
    auto view = onGitTabWithTwoHunks(repo);
    BridgeInspectorModel& model = view->model();
    GitDiffPreviewPopover* popover = preview(*view, {workingChange(model, QStringLiteral("f.txt"))});
    ASSERT_TRUE(popover);
    ASSERT_EQ(hunkButtons(popover, "stageHunkButton").size(), 2);

    QTest::mouseClick(hunkButtons(popover, "stageHunkButton")[1], Qt::LeftButton);
    waitForQuiet(model);
    EXPECT_TRUE(cached(repo).contains("+line nineteen"));
    EXPECT_FALSE(cached(repo).contains("line two"));

    // The rebuilt request (the file is now staged and changed) reaches the same popover.
    ASSERT_TRUE(model.gitDiffPreview());
    EXPECT_EQ(hostOf(*view)->diffPreview(), popover);
    EXPECT_EQ(popover->request().refreshID, model.gitDiffPreview()->refreshID);
    EXPECT_EQ(popover->request().changes.size(), 2);

    // Closing the window ends the preview in the model.
    popover->window()->close();
    EXPECT_FALSE(model.gitDiffPreview());
}

TEST_F(InspectorPreviewHostTest, AHunkRevertRunsOnlyOnceConfirmed) {
    QString repo;
    auto view = onGitTabWithTwoHunks(repo);
    BridgeInspectorModel& model = view->model();
    GitDiffPreviewPopover* popover = preview(*view, {workingChange(model, QStringLiteral("f.txt"))});
    ASSERT_TRUE(popover);
    const auto question = [&] {
        return popover->findChild<QDialog*>(QStringLiteral("hunkRevertConfirmation"));
    };

    QFile::remove(spyLog);
    QTest::mouseClick(hunkButtons(popover, "revertHunkButton")[0], Qt::LeftButton);
    ASSERT_TRUE(question() && question()->isVisible());
    QTest::keyClick(question(), Qt::Key_Escape);
    EXPECT_FALSE(question() && question()->isVisible());
    EXPECT_TRUE(popover->window()->isVisible());
    EXPECT_FALSE(model.hasGitCommandTask());
    EXPECT_TRUE(spyRecords().isEmpty());
    EXPECT_EQ(contents(repo + QStringLiteral("/f.txt")), twoHunks());

    QTest::mouseClick(hunkButtons(popover, "revertHunkButton")[0], Qt::LeftButton);
    QTest::mouseClick(question()->findChild<QPushButton*>(QStringLiteral("hunkRevertConfirm")),
                      Qt::LeftButton);
    waitForQuiet(model);
    const QByteArray reverted = contents(repo + QStringLiteral("/f.txt"));
    EXPECT_FALSE(reverted.contains("line two"));
    EXPECT_TRUE(reverted.contains("line nineteen"));
    // The same change stays under review, with the one hunk left.
    EXPECT_EQ(hostOf(*view)->diffPreview(), popover);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return popover->contentView()->pane()->state() == DiffPane::State::diff &&
                   hunkButtons(popover, "revertHunkButton").size() == 1;
        },
        otherProcessWait));
}

// A file in Latin-1: git's diff of it is no UTF-8, and each hunk goes back to git in the bytes git gave.
TEST_F(InspectorPreviewHostTest, HunksOfALatin1FileStageAndRevertByteForByte) {
    const auto latin1 = [](QByteArray text) { return text.replace("line", "l\xe9gne"); };
    const QByteArray committed = latin1(numberedLines());
    const QByteArray changed = latin1(twoHunks());
    const QByteArray secondAlone =
        latin1(QByteArray(numberedLines()).replace("line 19\n", "line nineteen\n"));
    const QByteArray firstAlone = latin1(QByteArray(numberedLines()).replace("line 2\n", "line two\n"));
    struct Case {
        const char* button;
        int index;
        QByteArray staged, workTree; // what git's index and the file hold afterwards
    } const cases[] = {
        {"stageHunkButton", 1, secondAlone, changed},
        {"revertHunkButton", 0, committed, secondAlone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const QString repo = makeRepository(QStringLiteral("latin1-") + QLatin1String(c.button),
                                            {{QStringLiteral("f.txt"), committed}});
        writeFile(repo + QStringLiteral("/f.txt"), changed);
        auto view = onGitTab(repo);
        BridgeInspectorModel& model = view->model();
        GitDiffPreviewPopover* popover = preview(*view, {workingChange(model, QStringLiteral("f.txt"))});
        ASSERT_TRUE(popover);
        ASSERT_EQ(hunkButtons(popover, c.button).size(), 2);
        QTest::mouseClick(hunkButtons(popover, c.button)[c.index], Qt::LeftButton);
        if (auto* question = popover->findChild<QDialog*>(QStringLiteral("hunkRevertConfirmation")))
            QTest::mouseClick(question->findChild<QPushButton*>(QStringLiteral("hunkRevertConfirm")),
                              Qt::LeftButton);
        waitForQuiet(model);
        const auto feedback = model.gitCommandFeedback();
        EXPECT_FALSE(feedback && feedback->status == BridgeGitCommandFeedback::Status::failure)
            << feedback->message.toStdString();
        QProcess show;
        show.setWorkingDirectory(repo);
        show.start(QStringLiteral("git"), {QStringLiteral("show"), QStringLiteral(":f.txt")});
        ASSERT_TRUE(show.waitForFinished(30000));
        EXPECT_EQ(show.readAllStandardOutput(), c.staged);
        EXPECT_EQ(contents(repo + QStringLiteral("/f.txt")), c.workTree);
        popover->window()->close();
    }
}

TEST_F(InspectorPreviewHostTest, ALateDiffOfTheFormerFileNeverStandsUnderTheShownFilesButtons) {
    const QString repo = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), numberedLines()},
                                                                 {QStringLiteral("b.txt"), numberedLines()}});
    writeFile(repo + QStringLiteral("/a.txt"), twoHunks());
    writeFile(repo + QStringLiteral("/b.txt"), twoHunks());
    auto view = onGitTab(repo);
    BridgeInspectorModel& model = view->model();
    const BridgeGitScopedChange a = workingChange(model, QStringLiteral("a.txt"));
    const BridgeGitScopedChange b = workingChange(model, QStringLiteral("b.txt"));
    // The diff of a.txt, loaded first, comes back late.
    delayNextGitCall(1.0);
    GitDiffPreviewPopover* popover = preview(*view, {a, b}, false);
    ASSERT_TRUE(popover);
    QAbstractButton* rowB = nullptr;
    for (auto* row : popover->findChildren<QAbstractButton*>(QStringLiteral("changeRow")))
        if (row->property("changeID") == b.id())
            rowB = row;
    ASSERT_TRUE(rowB);
    QTest::mouseClick(rowB, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return popover->contentView()->pane()->state() == DiffPane::State::diff; }, 30000));
    // a.txt's diff has come back late; whatever it would show, it shows within the quiet spell.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delayedGitCallEnded(1.0); }, otherProcessWait));
    holdStill(
        [&] {
            const DiffPane* pane = popover->contentView()->pane();
            return std::pair(pane->state(),
                             pane->state() == DiffPane::State::diff && !pane->diffView()->rows().isEmpty()
                                 ? pane->diffView()->rows().first().content
                                 : QString());
        },
        std::chrono::milliseconds(300));
    ASSERT_EQ(popover->contentView()->pane()->state(), DiffPane::State::diff);
    EXPECT_EQ(popover->contentView()->pane()->diffView()->rows().first().content, "b.txt");

    QTest::mouseClick(hunkButtons(popover, "revertHunkButton")[0], Qt::LeftButton);
    QTest::mouseClick(popover->findChild<QDialog*>(QStringLiteral("hunkRevertConfirmation"))
                          ->findChild<QPushButton*>(QStringLiteral("hunkRevertConfirm")),
                      Qt::LeftButton);
    waitForQuiet(model);
    EXPECT_EQ(contents(repo + QStringLiteral("/a.txt")), twoHunks());
    EXPECT_FALSE(contents(repo + QStringLiteral("/b.txt")).contains("line two"));
}

// A file with a staged and a working-tree change: a double-clicked row previews its own change alone and
// shows it, also once the snapshot under the open diff is refreshed (the refresh button, the window coming
// back to the front) and when the other row was selected before.
TEST_F(InspectorPreviewHostTest, ADoubleClickedRowPreviewsItsChangeAloneThroughARefresh) {
    const QString repo =
        makeRepository(QStringLiteral("repo"), {{QStringLiteral("src/main.cpp"), numberedLines()}});
    const QString file = repo + QStringLiteral("/src/main.cpp");
    writeFile(file, QByteArray(numberedLines()).replace("line 2\n", "staged line\n"));
    git(repo, {QStringLiteral("add"), QStringLiteral("src/main.cpp")});
    writeFile(file, QByteArray(numberedLines())
                        .replace("line 2\n", "staged line\n")
                        .replace("line 19\n", "working line\n"));
    auto view = onGitTab(repo);
    BridgeInspectorModel& model = view->model();
    BridgeGitChangesOutlineView* outline = view->findChild<InspectorGitTab*>()->changesOutline();
    auto* refresh = view->findChild<QToolButton*>(QStringLiteral("gitRefreshButton"));
    ASSERT_TRUE(refresh);
    const QString staged = QStringLiteral("staged:M:src/main.cpp");
    const QString working = QStringLiteral("workingTree:M:src/main.cpp");
    for (const auto& [row, other, added] :
         {std::tuple{staged, working, "+staged line"}, std::tuple{working, staged, "+working line"}}) {
        SCOPED_TRACE(row.toStdString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return outline->indexOfChange(row).isValid(); }, otherProcessWait));
        QTest::mouseDClick(outline->viewport(), Qt::LeftButton, {},
                           outline->visualRect(outline->indexOfChange(row)).center());
        GitDiffPreviewPopover* popover = hostOf(*view)->diffPreview();
        ASSERT_TRUE(popover);
        QTest::mouseClick(refresh, Qt::LeftButton);
        waitForQuiet(model);
        model.stopGitMonitor();
        ASSERT_EQ(hostOf(*view)->diffPreview(), popover);
        QStringList listed;
        for (const auto& change : popover->request().changes)
            listed.append(change.id());
        EXPECT_EQ(listed, QStringList{row});
        ASSERT_TRUE(popover->selectedChange());
        EXPECT_EQ(popover->selectedChange()->id().toStdString(), row.toStdString());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return popover->contentView()->pane()->state() == DiffPane::State::diff; }, 30000));
        QStringList lines;
        for (const auto& line : popover->contentView()->pane()->diffView()->rows())
            lines.append(line.content);
        EXPECT_TRUE(lines.contains(QString::fromLatin1(added).mid(1))) << lines.join('\n').toStdString();
        // Only the double-clicked row is selected.
        const auto change = [&](const QString& id) {
            for (const auto& candidate : model.gitSnapshot()->scopedChanges())
                if (candidate.id() == id)
                    return candidate;
            return BridgeGitScopedChange{};
        };
        EXPECT_TRUE(model.isGitChangeSelected(change(row)));
        EXPECT_FALSE(model.isGitChangeSelected(change(other)));
        QTest::keyClick(popover, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !hostOf(*view)->diffPreview(); }, otherProcessWait));
    }
}

TEST_F(InspectorPreviewHostTest, TheCommitSheetShowsTheCommitAndEscapeClosesIt) {
    const QString repo = makeRepository(QStringLiteral("repo"), {{QStringLiteral("f.txt"), numberedLines()}});
    auto view = onGitTab(repo);
    BridgeInspectorModel& model = view->model();
    const QString head = git(repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
    model.showGitCommitChanges(head, QStringLiteral("first"));
    CommitChangesPreview* sheet = hostOf(*view)->commitPreview();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->window()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->result().has_value(); }, 30000));
    EXPECT_EQ(sheet->pane()->state(), DiffPane::State::diff);
    EXPECT_TRUE(sheet->result()->stdout.contains("+line 20"));

    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(model.gitCommitChangesPreview());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !hostOf(*view)->commitPreview(); }, otherProcessWait));
}

// The project is a folder two levels inside its repository: git names paths from the top, and every
// diff, hunk action and the files tab must still reach the project's own files, and only those.
TEST_F(InspectorPreviewHostTest, AProjectDeepInsideItsRepositoryActsOnItsOwnFiles) {
    const QString mono =
        makeRepository(QStringLiteral("mono"), {{QStringLiteral("top.txt"), "top\n"},
                                                {QStringLiteral("apps/other.txt"), "o\n"},
                                                {QStringLiteral("apps/web/w.txt"), numberedLines()},
                                                {QStringLiteral("apps/web/gone.txt"), "g\n"}});
    const QString web = mono + QStringLiteral("/apps/web");
    writeFile(mono + QStringLiteral("/top.txt"), "top changed\n");
    writeFile(web + QStringLiteral("/w.txt"), twoHunks());
    writeFile(web + QStringLiteral("/new.txt"), "new\n");
    QFile::remove(web + QStringLiteral("/gone.txt"));
    auto view = onGitTab(web);
    BridgeInspectorModel& model = view->model();
    const BridgeGitScopedChange w = workingChange(model, QStringLiteral("apps/web/w.txt"));

    // The change-set preview shows the diff, and a hunk staged from it reaches the index.
    GitDiffPreviewPopover* popover = preview(*view, {w});
    ASSERT_TRUE(popover);
    ASSERT_EQ(hunkButtons(popover, "stageHunkButton").size(), 2);
    QTest::mouseClick(hunkButtons(popover, "stageHunkButton")[1], Qt::LeftButton);
    waitForQuiet(model);
    EXPECT_TRUE(cached(mono).contains("+line nineteen"));
    EXPECT_FALSE(cached(mono).contains("line two"));
    popover->window()->close();

    // The commit sheet.
    const QString head = git(mono, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
    model.showGitCommitChanges(head, QStringLiteral("first"));
    CommitChangesPreview* sheet = hostOf(*view)->commitPreview();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->result().has_value(); }, 30000));
    EXPECT_EQ(sheet->pane()->state(), DiffPane::State::diff);
    EXPECT_TRUE(sheet->result()->stdout.contains("+++ b/apps/web/w.txt"));
    QTest::keyClick(sheet, Qt::Key_Escape);

    // A stash's detail.
    git(mono, {QStringLiteral("stash"), QStringLiteral("push"), QStringLiteral("-u"), QStringLiteral("--"),
               QStringLiteral("apps/web/new.txt")});
    model.refreshGitAndMonitor();
    waitForQuiet(model);
    model.stopGitMonitor();
    model.inspectGitStash(model.gitSnapshot()->stashEntries.front());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isGitStashDetailLoading(); }, 30000));
    ASSERT_TRUE(model.gitStashDetail());
    EXPECT_TRUE(model.gitStashDetail()->changedFiles.contains(QStringLiteral("apps/web/new.txt")));
    EXPECT_TRUE(model.gitStashDetail()->diff.contains("+new"));
    git(mono, {QStringLiteral("stash"), QStringLiteral("pop"), QStringLiteral("-q")});

    // The files tab: the project's own files with their badges, nothing from above it.
    model.setSelectedTab(BridgeInspectorTab::files);
    const quint64 before = model.fileTreeRevision();
    model.refreshFileTree();
    ASSERT_TRUE(loaded(model, before));
    QTreeWidget* tree = treeOf(*view);
    EXPECT_EQ(topLevelNames(tree), (QStringList{"new.txt", "w.txt", "gone.txt"}));
    EXPECT_EQ(gitStatusBadgeLetter(topLevel(tree, "w.txt")->data(0, kStatusRole).toString()), "M");
    EXPECT_EQ(gitStatusBadgeLetter(topLevel(tree, "new.txt")->data(0, kStatusRole).toString()), "?");
    EXPECT_EQ(gitStatusBadgeLetter(topLevel(tree, "gone.txt")->data(0, kStatusRole).toString()), "D");
    for (const BridgeInspectorFileNode& node : model.fileItems())
        EXPECT_TRUE(node.path.startsWith(web + QLatin1Char('/'))) << node.path.toStdString();

    // A file that cannot be edited opens its change's diff read-only.
    clickRow(tree, topLevel(tree, "gone.txt"));
    FileEditorPopover* opened = hostOf(*view)->filePreview();
    ASSERT_TRUE(opened);
    auto* readOnly = qobject_cast<FileDiffPreview*>(opened->readOnlyView());
    ASSERT_TRUE(readOnly);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return readOnly->pane()->state() != DiffPane::State::loading; }, 30000));
    EXPECT_EQ(readOnly->pane()->state(), DiffPane::State::diff);
    EXPECT_EQ(readOnly->pane()->diffView()->rows().first().content, "apps/web/gone.txt");
}

// A user's own diff tool and textconv filters stay out of the window's diffs, which it parses and cuts
// hunk patches from.
TEST_F(InspectorPreviewHostTest, AUsersExternalDiffToolAndTextconvLeaveTheDiffsAlone) {
    const QString upper = env.home() + QStringLiteral("/upper.sh");
    writeFile(upper, "#!/bin/sh\ntr a-z A-Z < \"$1\"\n");
    QFile::setPermissions(upper, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString config = env.home() + QStringLiteral("/.gitconfig");
    writeFile(config, "[diff]\n\texternal = echo external tool\n[diff \"upper\"]\n\ttextconv = " +
                          QFile::encodeName(upper) + "\n[color]\n\tui = always\n");
    env.setVariable("GIT_CONFIG_GLOBAL", QFile::encodeName(config));
    const QString repo =
        makeRepository(QStringLiteral("repo"), {{QStringLiteral("f.txt"), numberedLines()},
                                                {QStringLiteral(".gitattributes"), "*.txt diff=upper\n"}});
    writeFile(repo + QStringLiteral("/f.txt"), twoHunks());
    ASSERT_TRUE(git(repo, {QStringLiteral("diff")}).contains("external tool"));
    auto view = onGitTab(repo);
    BridgeInspectorModel& model = view->model();

    GitDiffPreviewPopover* popover = preview(*view, {workingChange(model, QStringLiteral("f.txt"))});
    ASSERT_TRUE(popover);
    ASSERT_EQ(hunkButtons(popover, "stageHunkButton").size(), 2);
    QTest::mouseClick(hunkButtons(popover, "stageHunkButton")[0], Qt::LeftButton);
    waitForQuiet(model);
    EXPECT_FALSE(model.gitCommandError()) << model.gitCommandError().value_or(QString()).toStdString();
    EXPECT_EQ(git(repo, {QStringLiteral("show"), QStringLiteral(":f.txt")}).toUtf8(),
              QByteArray(numberedLines()).replace("line 2\n", "line two\n"));
    popover->window()->close();

    git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("two")});
    const QString head = git(repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
    model.showGitCommitChanges(head, QStringLiteral("two"));
    CommitChangesPreview* sheet = hostOf(*view)->commitPreview();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->result().has_value(); }, 30000));
    EXPECT_EQ(sheet->pane()->state(), DiffPane::State::diff);
    // What is only read keeps the user's textconv, but never their diff tool or colours.
    EXPECT_TRUE(sheet->result()->stdout.contains("\n+LINE TWO\n")) << sheet->result()->stdout.toStdString();
    QTest::keyClick(sheet, Qt::Key_Escape);

    git(repo, {QStringLiteral("stash"), QStringLiteral("push"), QStringLiteral("-q")});
    model.refreshGitAndMonitor();
    waitForQuiet(model);
    model.stopGitMonitor();
    model.inspectGitStash(model.gitSnapshot()->stashEntries.front());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isGitStashDetailLoading(); }, 30000));
    ASSERT_TRUE(model.gitStashDetail());
    EXPECT_TRUE(model.gitStashDetail()->diff.startsWith("diff --git a/f.txt b/f.txt\n"))
        << model.gitStashDetail()->diff.toStdString();
}

// Names from outside the program that look like markup are shown as they are, never drawn as rich text.
TEST_F(InspectorPreviewHostTest, NamesThatLookLikeMarkupAreShownAsTheyAre) {
    const QString repo = makeRepository(QStringLiteral("<h1>Repo<i>x"), {{QStringLiteral("a.txt"), "a\n"}});
    git(repo,
        {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("<h1>BR")});
    git(repo, {QStringLiteral("tag"), QStringLiteral("<h1>TAG")});
    writeFile(repo + QStringLiteral("/a.txt"), "changed\n");
    git(repo, {QStringLiteral("stash"), QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-m"),
               QStringLiteral("<h1>STASH<i>")});
    auto view = onGitTab(repo);
    BridgeInspectorModel& model = view->model();
    model.selectGitStash(model.gitSnapshot()->stashEntries.front());
    // The terminal tab shows the project's path once it is picked.
    model.setSelectedTab(BridgeInspectorTab::terminal);
    auto* path = view->findChild<MiddleElidedLabel*>(QStringLiteral("terminalPathLabel"));
    ASSERT_TRUE(path);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return path->fullText().contains(QStringLiteral("<h1>")); }, otherProcessWait));
    // The path, too long for the narrow pane, gives up its middle; its tooltip holds it whole, as it is.
    EXPECT_EQ(path->toolTip(), plainTextToolTip(path->fullText()));

    QSet<QString> named;
    for (QLabel* label : view->findChildren<QLabel*>()) {
        const auto* elided = qobject_cast<MiddleElidedLabel*>(label);
        if (!(elided ? elided->fullText() : label->text()).contains(QStringLiteral("<h1>")))
            continue;
        named.insert(label->objectName());
        EXPECT_EQ(label->textFormat(), Qt::PlainText)
            << label->objectName().toStdString() << ": " << label->text().toStdString();
    }
    for (const char* name :
         {"gitRepositoryName", "gitBranchTitle", "gitStashSelectedMessage", "terminalPathLabel"})
        EXPECT_TRUE(named.contains(QLatin1String(name))) << name;
}

// Under Xvfb (the InspectorOnScreen run): the files tab at its narrow width, light and dark, kept as
// files-tab-300-light.png and files-tab-300-dark.png in the build folder.
class InspectorFilesOnScreenTest : public InspectorFilesTabTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs a display (runs under Xvfb as InspectorOnScreen)";
        InspectorFilesTabTest::SetUp();
        original = QApplication::palette();
    }
    void TearDown() override {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            return;
        QApplication::setPalette(original);
        InspectorFilesTabTest::TearDown();
    }

    QPalette original;
};

TEST_F(InspectorFilesOnScreenTest, TheTreeAndItsBadgesStayInsideANarrowPane) {
    const QString repo =
        makeRepository(QStringLiteral("repo"),
                       {{QStringLiteral("Sources/App/main.cpp"), "int main() {}\n"},
                        {QStringLiteral("Sources/App/a-rather-long-file-name-that-will-not-fit.cpp"), "a\n"},
                        {QStringLiteral("README.md"), "readme\n"},
                        {QStringLiteral("removed.txt"), "gone\n"}});
    writeFile(repo + QStringLiteral("/Sources/App/main.cpp"), "int main() { return 0; }\n");
    writeFile(repo + QStringLiteral("/Sources/App/a-rather-long-file-name-that-will-not-fit.cpp"), "b\n");
    writeFile(repo + QStringLiteral("/notes.txt"), "new\n");
    QFile::remove(repo + QStringLiteral("/removed.txt"));
    auto view = shownView(project(repo));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), otherProcessWait));
    ASSERT_TRUE(loaded(view->model(), 0));
    QTreeWidget* tree = treeOf(*view);
    clickRow(tree, topLevel(tree, "Sources"));
    clickRow(tree, topLevel(tree, "Sources")->child(0));
    for (const bool dark : {false, true}) {
        const QPalette palette = dark ? darkTestPalette() : original;
        QApplication::setPalette(palette);
        ASSERT_TRUE(waitForSteadyLook(view.get()));
        const QImage shot = view->grab().toImage();
        ASSERT_TRUE(shot.save(QDir::currentPath() + (dark ? QStringLiteral("/files-tab-300-dark.png")
                                                          : QStringLiteral("/files-tab-300-light.png"))));
        // Every row, the deleted file's leaf at the end included, ends inside the tree's visible width.
        tree = treeOf(*view);
        EXPECT_EQ(topLevelNames(tree).last(), "removed.txt");
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            const QRect row = tree->visualItemRect(*it);
            EXPECT_LE(row.right(), tree->viewport()->width()) << (*it)->text(0).toStdString();
        }
    }
}

// The file window with names too long for it, light and dark, beside a pane at 1080 x 600, kept as
// editor-long-name-*.png, editor-unreadable-name-*.png and the whole screen's screen-long-name-*.png: the
// title ends in an ellipsis and the message wraps inside the window's margins.
TEST_F(InspectorFilesOnScreenTest, ALongNameInTheFileWindowInBothPalettes) {
    const QString longName = QStringLiteral(
        "a-very-long-file-name-for-testing-the-preview-header-elision-behaviour-in-the-window.txt");
    const QString repo = makeRepository(QStringLiteral("repo"), {{longName, "text\n"}});
    const QByteArray badName = QFile::encodeName(repo) +
                               "/a-long-folder-name-in-bytes-that-are-not-utf8-\x9b-and-run-on-across-lines-"
                               "and-lines-and-lines-and-lines.bin";
    const auto removeBad = emptyFileNamedInBytes(badName);
    const QString binaryName = QStringLiteral(
        "a-long-binary-file-name-that-shows-its-details-in-the-middle-of-the-window-with-its-margins.bin");
    writeFile(repo + QLatin1Char('/') + binaryName, QByteArray("\0\1\2\3", 4));
    auto view = shownView(project(repo));
    view->resize(1080, 600);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), otherProcessWait));
    ASSERT_TRUE(loaded(view->model(), 0));
    QTreeWidget* tree = treeOf(*view);
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkTestPalette() : original);
        const QString palette = dark ? QStringLiteral("dark") : QStringLiteral("light");
        const QString badShown =
            QStringLiteral("a-long-folder-name-in-bytes-that-are-not-utf8-\uFFFD-and-run-on-"
                           "across-lines-and-lines-and-lines-and-lines.bin");
        for (const QString& row : {longName, badShown, binaryName}) {
            clickRow(tree, topLevel(tree, row));
            FileEditorPopover* editor = hostOf(*view)->filePreview();
            ASSERT_TRUE(editor);
            QWidget* window = editor->window();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
            ASSERT_TRUE(waitForSteadyLook(window));
            const auto* title = editor->findChild<ElidedLabel*>(QStringLiteral("editorFileName"));
            ASSERT_TRUE(title);
            EXPECT_TRUE(title->visibleLines().first().endsWith(QChar(0x2026)));
            const QString kind = row == longName   ? QStringLiteral("long")
                                 : row == badShown ? QStringLiteral("unreadable")
                                                   : QStringLiteral("binary");
            if (row == binaryName) {
                // The details name the file in the middle of the window, inside its margins.
                WrappingLabel* name = nullptr;
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return (name = editor->findChild<WrappingLabel*>(QStringLiteral("previewName"))); },
                    otherProcessWait));
                const QRect inWindow(name->mapTo(window, name->textArea().topLeft()),
                                     name->textArea().size());
                EXPECT_GE(inWindow.left(), 12);
                EXPECT_LE(inWindow.right(), window->width() - 12);
                for (const QString& line : name->visibleLines())
                    EXPECT_LE(name->fontMetrics().horizontalAdvance(line), inWindow.width())
                        << line.toStdString();
            }
            ASSERT_TRUE(window->grab().toImage().save(
                QDir::current().filePath(QStringLiteral("editor-%1-name-%2.png").arg(kind, palette))));
            if (row == longName) {
                ASSERT_TRUE(window->screen()->grabWindow(0).toImage().save(
                    QDir::current().filePath(QStringLiteral("screen-long-name-%1.png").arg(palette))));
            }
            editor->cancel();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !hostOf(*view)->filePreview(); }, otherProcessWait));
        }
    }
}

// Under Xvfb with a window manager (the InspectorOnScreen run): the keys go through the X server to the
// window it gives the keyboard, which a window manager decides.
class InspectorPreviewKeyboardOnScreenTest : public InspectorPreviewHostTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs a display (runs under Xvfb as InspectorOnScreen)";
        if (WindowManagerOnDisplay::program().isEmpty())
            GTEST_SKIP() << "no window manager: openbox was not found when the build was configured";
        ASSERT_TRUE(x.isReady()) << "no X display or XTest";
        std::string reason;
        const QRect display = QGuiApplication::primaryScreen()->geometry();
        const QMargins reserved = workArea.isEmpty() ? QMargins()
                                                     : QMargins(0, 0, display.width() - workArea.width(),
                                                                display.height() - workArea.height());
        ASSERT_TRUE(windowManager.start(x, reason, reserved)) << reason;
        if (!workArea.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return QGuiApplication::primaryScreen()->availableGeometry() == workArea; },
                otherProcessWait))
                << "the window manager never reserved the screen's edges";
        }
        InspectorPreviewHostTest::SetUp();
        set = true;
    }
    void TearDown() override {
        if (set)
            InspectorPreviewHostTest::TearDown();
    }

    bool set = false;
    // The screen's available area the test runs in; empty for the whole display.
    QRect workArea;

    XInput x;
    WindowManagerOnDisplay windowManager;
};

TEST_F(InspectorPreviewKeyboardOnScreenTest, WhatOpensAtAClickTakesTheKeyboardUnderAWindowManager) {
    typeIntoWhatOpens({[&](const QByteArray& letters) {
                           for (const char letter : letters)
                               x.pressKeys({static_cast<unsigned long>(letter)});
                       },
                       [&] { x.pressKeys({XInput::returnKey}); }, [&] { x.pressKeys({XInput::escapeKey}); }});
}

// A file opened from the tree with the X server's own pointer and keys, by a double click on its row or
// by Return on it, has the keyboard in its text: the letters typed next land in the file, before what it
// held, and none in the tree. A person's double click comes in two: the first opens the file's window,
// and the second lands on the tree once that window is there, which gives the pane's window the keyboard
// back unless the file's window takes it again.
TEST_F(InspectorPreviewKeyboardOnScreenTest, AFileOpenedFromTheTreeByAnyMeansTakesTheKeysInItsText) {
    const QString repo = makeRepository(QStringLiteral("repo"), {{QStringLiteral("notes.txt"), "first\n"},
                                                                 {QStringLiteral("other.txt"), "other\n"}});
    const struct {
        const char* how;
        bool doubleClick;
    } cases[] = {{"a double click", true}, {"Return", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        auto view = shownView(project(repo));
        BridgeInspectorModel& model = view->model();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), otherProcessWait));
        ASSERT_TRUE(loaded(model, 0));
        QTreeWidget* tree = treeOf(*view);
        const auto clickOn = [&](const char* name) {
            x.movePointer(tree->viewport()->mapToGlobal(tree->visualItemRect(topLevel(tree, name)).center()));
            ASSERT_TRUE(QTest::qWaitFor([&] { return tree->viewport()->underMouse(); }, otherProcessWait));
            x.clickLeftButton();
        };
        const auto active = [&](const char* name) {
            return QTest::qWaitFor(
                [&] {
                    FileEditorPopover* editor = hostOf(*view)->filePreview();
                    return editor && editor->window()->windowTitle() == QString::fromLatin1(name) &&
                           QApplication::activeWindow() == editor->window();
                },
                otherProcessWait);
        };
        if (c.doubleClick) {
            ASSERT_NO_FATAL_FAILURE(clickOn("notes.txt"));
            ASSERT_TRUE(active("notes.txt")) << "the first click's window never had the keyboard";
            // The second click, seen by the tree.
            ReleaseCounter releases;
            tree->viewport()->installEventFilter(&releases);
            x.clickLeftButton();
            ASSERT_TRUE(QTest::qWaitFor([&] { return releases.count == 1; }, otherProcessWait));
        } else {
            // Onto the row by keys from the one below it, opened by a click and closed by Escape.
            ASSERT_NO_FATAL_FAILURE(clickOn("other.txt"));
            ASSERT_TRUE(active("other.txt"));
            x.pressKeys({XInput::escapeKey});
            ASSERT_TRUE(QTest::qWaitFor([&] { return !hostOf(*view)->filePreview(); }, otherProcessWait));
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == view.get(); },
                                        otherProcessWait));
            tree->setFocus();
            x.pressKeys({XInput::upKey});
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return tree->currentItem() && tree->currentItem()->text(0) == "notes.txt"; },
                otherProcessWait));
            x.pressKeys({XInput::returnKey});
        }
        // Where the keyboard ends up once the window manager has done what the clicks and keys asked.
        EXPECT_TRUE(holdStill([] { return QApplication::activeWindow(); }, std::chrono::milliseconds(500)));
        FileEditorPopover* editor = hostOf(*view)->filePreview();
        ASSERT_TRUE(editor);
        EXPECT_EQ(QApplication::activeWindow(), editor->window()) << "the file's window lost the keyboard";
        for (const char letter : QByteArray("typed"))
            x.pressKeys({static_cast<unsigned long>(letter)});
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return editor->documentText() == "typedfirst\n"; }, otherProcessWait))
            << "the file holds: " << editor->documentText().toStdString();
        editor->save();
        (void)QTest::qWaitFor([&] { return !hostOf(*view)->filePreview(); }, otherProcessWait);
        writeFile(repo + QStringLiteral("/notes.txt"), "first\n");
    }
}

// Under a window manager too, which frames and places windows, on the whole display or on an 800x600
// screen, narrower than the diff's window would like to be.
class InspectorPreviewPlacementOnScreenTest : public InspectorPreviewKeyboardOnScreenTest,
                                              public testing::WithParamInterface<QSize> {
protected:
    void SetUp() override {
        if (!GetParam().isEmpty())
            workArea = QRect(QPoint(0, 0), GetParam());
        InspectorPreviewKeyboardOnScreenTest::SetUp();
    }
};

INSTANTIATE_TEST_SUITE_P(Screens, InspectorPreviewPlacementOnScreenTest,
                         testing::Values(QSize(), QSize(800, 600)), [](const auto& info) {
                             return info.param.isEmpty() ? std::string("WholeDisplay")
                                                         : std::string("EightHundredBySixHundred");
                         });

// With the pane low on the screen, each window it opens (the file editor, the diff of a change, a
// commit's changes) stands whole inside the screen's available area with the title bar and borders the
// window manager drew around it, its buttons on the screen.
TEST_P(InspectorPreviewPlacementOnScreenTest, EveryPreviewWindowStaysOnTheScreenWithItsFrame) {
    const QString repo = makeRepository(QStringLiteral("repo"), {{QStringLiteral("notes.txt"), "first\n"},
                                                                 {QStringLiteral("f.txt"), numberedLines()}});
    writeFile(repo + QStringLiteral("/f.txt"), twoHunks());
    auto view = std::make_unique<BridgeInspectorView>(project(repo), services());
    view->setWindowTitle(QStringLiteral("Inspector"));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    view->resize(300, 400);
    view->move(area.right() - 500, area.bottom() - 450);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), otherProcessWait));
    BridgeInspectorModel& model = view->model();
    ASSERT_TRUE(loaded(model, 0));

    const auto expectWhole = [&](QWidget* content, const char* what, const QStringList& buttons) {
        ASSERT_TRUE(content) << what;
        QWidget* window = content->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait)) << what;
        std::optional<QRect> frame;
        // Framed, and placed again for its frame.
        (void)QTest::qWaitFor(
            [&] {
                frame = x.frameOf(window->winId());
                return frame && frame->size() != window->size() && area.contains(*frame);
            },
            otherProcessWait);
        ASSERT_TRUE(frame) << what;
        EXPECT_NE(frame->size(), window->size()) << what << ": never framed";
        EXPECT_TRUE(area.contains(*frame)) << what << ": " << frame->width() << "x" << frame->height()
                                           << " at " << frame->x() << "," << frame->y();
        for (const QString& name : buttons) {
            const auto* button = content->findChild<QPushButton*>(name);
            ASSERT_TRUE(button) << name.toStdString();
            const QRect shown(button->mapToGlobal(QPoint(0, 0)), button->size());
            EXPECT_TRUE(area.contains(shown)) << what << ": " << name.toStdString();
        }
    };

    QTreeWidget* tree = treeOf(*view);
    clickRow(tree, topLevel(tree, "notes.txt"));
    expectWhole(hostOf(*view)->filePreview(), "the file editor",
                {QStringLiteral("editorCancelButton"), QStringLiteral("editorSaveButton")});
    hostOf(*view)->filePreview()->cancel();

    model.setSelectedTab(BridgeInspectorTab::git);
    waitForQuiet(model);
    model.stopGitMonitor();
    preview(*view, {workingChange(model, QStringLiteral("f.txt"))});
    expectWhole(hostOf(*view)->diffPreview(), "the diff",
                {QStringLiteral("stageFileButton"), QStringLiteral("unstageFileButton"),
                 QStringLiteral("discardFileButton")});
    model.setGitDiffPreview(std::nullopt);

    const QString head = git(repo, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
    model.showGitCommitChanges(head, QStringLiteral("first"));
    expectWhole(hostOf(*view)->commitPreview(), "a commit's changes", {});
}

} // namespace
} // namespace corvane::test
