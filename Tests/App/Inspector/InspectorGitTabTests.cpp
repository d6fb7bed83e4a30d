// The git tab as a user drives it: the git panel's views over the real model on fixture repositories,
// clicked, typed into and opened by menu, with git's own answers checked afterwards.
#include "InspectorTestSupport.h"

#include "GitPanel/BridgeGitActionBarView.h"
#include "GitPanel/BridgeGitActionPopovers.h"
#include "GitPanel/BridgeGitBanners.h"
#include "GitPanel/BridgeGitBranchFlowButton.h"
#include "GitPanel/BridgeGitBranchFlowView.h"
#include "GitPanel/BridgeGitChangesModel.h"
#include "GitPanel/BridgeGitChangesOutlineView.h"
#include "GitPanel/BridgeGitCommitListModel.h"
#include "GitPanel/BridgeGitNewBranchPopover.h"
#include "GitPanel/BridgeGitRepositoryOutlineView.h"
#include "GitPanel/BridgeGitStashSectionView.h"
#include "Inspector/InspectorFeedbackRow.h"
#include "Inspector/InspectorGitTab.h"
#include "Inspector/InspectorSettings.h"
#include "Kit/CorvaneSpinner.h"
#include "Localization/LocalizedText.h"
#include "Support/OnScreenLook.h"
#include "Support/Waits.h"
#include "Support/WidgetWaits.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace corvane::test {
namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

class InspectorGitTabTest : public InspectorTest {
protected:
    void SetUp() override {
        InspectorTest::SetUp();
        confirm = [](const InspectorConfirmation&) { return true; };
    }
    void TearDown() override {
        tab.reset();
        model.reset();
        InspectorTest::TearDown();
    }

    // The tab over a model showing `folder`; the monitor is stopped so that only the test reads again.
    // The pointer starts elsewhere.
    void open(const QString& folder, QSize size = {520, 900}) {
        (void)InspectorSettings::selectedTab.write(settings, QStringLiteral("git"));
        model = makeModel(project(folder));
        model->appear();
        waitForQuiet(*model);
        model->stopGitMonitor();
        tab = std::make_unique<InspectorGitTab>(*model);
        tab->resize(size);
        tab->show();
        pointerAway();
    }

    void pointerAway() {
        QCursor::setPos(tab->mapToGlobal(QPoint(tab->width() + 300, 0)));
        QCoreApplication::processEvents();
    }

    void settle() {
        waitForQuiet(*model);
        QCoreApplication::processEvents();
    }

    // Right-clicks `position` of `view`'s viewport and returns the menu that opened, by entry name.
    static QMap<QString, QAction*> rightClick(QAbstractScrollArea* view, QPoint position) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, position, view->viewport()->mapToGlobal(position));
        QApplication::sendEvent(view->viewport(), &event);
        QMap<QString, QAction*> entries;
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        EXPECT_NE(menu, nullptr);
        if (menu)
            for (QAction* action : menu->actions())
                if (!action->isSeparator())
                    entries.insert(action->objectName(), action);
        return entries;
    }

    static void choose(QComboBox* box, const QString& text) {
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    QString status(const QString& folder) const {
        return git(folder, {QStringLiteral("status"), QStringLiteral("--porcelain")});
    }

    std::unique_ptr<BridgeInspectorModel> model;
    std::unique_ptr<InspectorGitTab> tab;
};

TEST_F(InspectorGitTabTest, ChangesAreSelectedAndStagedFromTheOutline) {
    const QString folder = makeRepository(
        QStringLiteral("repo"), {{QStringLiteral("README"), "r\n"}, {QStringLiteral("b/kept"), "k\n"}});
    writeFile(folder + QStringLiteral("/README"), "one\n");
    git(folder, {QStringLiteral("add"), QStringLiteral("README")});
    writeFile(folder + QStringLiteral("/README"), "one\ntwo\n");
    writeFile(folder + QStringLiteral("/b/file10"), "x\n");
    writeFile(folder + QStringLiteral("/b/file2"), "y\n");
    open(folder);
    BridgeGitChangesOutlineView* outline = tab->changesOutline();
    ASSERT_TRUE(outline->isVisible());
    BridgeGitChangesModel* rows = outline->changesModel();
    EXPECT_EQ(rows->data(rows->groupIndex(), BridgeGitChangesModel::CountRole).toInt(), 4);
    QStringList working;
    for (const auto& change : rows->sectionChanges(1))
        working.append(change.code + u':' + change.path);
    EXPECT_EQ(rows->sectionChanges(0).size(), 1);
    EXPECT_EQ(working, (QStringList{"M:README", "?:b/file2", "?:b/file10"}));

    // A click selects the staged side through the model; its menu offers unstage alone.
    const QRect staged = outline->visualRect(outline->indexOfChange(QStringLiteral("staged:M:README")));
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, staged.center());
    ASSERT_EQ(model->selectedGitChangeIDs().size(), 1);
    EXPECT_EQ(model->selectedGitChangeIDs().cbegin()->scope, BridgeGitChangeScope::staged);
    auto menu = rightClick(outline, staged.center());
    EXPECT_FALSE(menu[QStringLiteral("stage")]->isEnabled());
    EXPECT_FALSE(menu[QStringLiteral("discard")]->isEnabled());
    EXPECT_TRUE(menu[QStringLiteral("unstage")]->isEnabled());
    EXPECT_FALSE(menu.contains(QStringLiteral("openMergeTool")));
    QApplication::activePopupWidget()->close();

    // The menu of an unselected row stages that row alone, the selection left as it was.
    const QRect file2 = outline->visualRect(outline->indexOfChange(QStringLiteral("untracked:?:b/file2")));
    menu = rightClick(outline, file2.center());
    EXPECT_TRUE(menu[QStringLiteral("stage")]->isEnabled());
    menu[QStringLiteral("stage")]->trigger();
    settle();
    EXPECT_EQ(status(folder), QStringLiteral("MM README\nA  b/file2\n?? b/file10\n"));
    EXPECT_TRUE(outline->indexOfChange(QStringLiteral("staged:A:b/file2")).isValid());
    EXPECT_EQ(model->selectedGitChangeIDs().size(), 1);
}

TEST_F(InspectorGitTabTest, AnUnchangedReadingLeavesTheScreenAloneAndAChangedOneKeepsItsPlace) {
    QList<std::pair<QString, QByteArray>> files{{QStringLiteral("README"), "r\n"}};
    const QString folder = makeRepository(QStringLiteral("repo"), files);
    for (int i = 0; i < 60; ++i)
        writeFile(folder + QStringLiteral("/file%1.txt").arg(i), "x\n");
    open(folder, {520, 420});
    BridgeGitChangesOutlineView* outline = tab->changesOutline();
    const QRect row = outline->visualRect(outline->indexOfChange(QStringLiteral("untracked:?:file1.txt")));
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, row.center());
    QScrollBar* scroll = tab->repositoryArea()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 400) << "the tab scrolls as one page";
    scroll->setValue(scroll->maximum() / 2);
    const int position = scroll->value();
    QCoreApplication::processEvents();

    BridgeGitChangesModel* rows = outline->changesModel();
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(rows, &QAbstractItemModel::layoutChanged);
    QSignalSpy data(rows, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    PaintCounter paints(outline->viewport());
    QSignalSpy applied(model.get(), &BridgeInspectorModel::snapshotApplied);
    model->refreshGitSnapshot(BridgeInspectorModel::GitRefreshReason::monitor);
    settle();
    (void)QTest::qWaitFor([&] { return applied.count() >= 1; }, otherProcessWait);
    // A repaint or a row change the same snapshot set off would come within the quiet spell.
    holdStill(
        [&] {
            return QList<qsizetype>{resets.count(),   layouts.count(), data.count(),
                                    inserted.count(), paints.paints,   scroll->value()};
        },
        std::chrono::milliseconds(50));
    ASSERT_EQ(applied.count(), 1);
    EXPECT_EQ(resets.count() + layouts.count() + data.count() + inserted.count(), 0);
    EXPECT_EQ(paints.paints, 0) << "the list was painted again";
    EXPECT_EQ(scroll->value(), position);

    // A new file: one row more, in place; the page stays where it was and the selection with it.
    writeFile(folder + QStringLiteral("/zz.txt"), "z\n");
    model->refreshGitSnapshot(BridgeInspectorModel::GitRefreshReason::monitor);
    settle();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(scroll->value(), position);
    EXPECT_TRUE(rows->data(outline->indexOfChange(QStringLiteral("untracked:?:file1.txt")),
                           BridgeGitChangesModel::SelectedRole)
                    .toBool());
}

TEST_F(InspectorGitTabTest, TheRepositoryOutlineGuardsTheCurrentBranchAndCreatesATrimmedOne) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("README"), "r\n"}});
    git(folder, {QStringLiteral("branch"), QStringLiteral("develop")});
    open(folder);
    QTest::mouseClick(tab->findChild<QPushButton*>(QStringLiteral("gitNavigatorRepositories")),
                      Qt::LeftButton);
    EXPECT_EQ(model->selectedGitNavigatorMode(), BridgeGitNavigatorMode::repositories);
    BridgeGitRepositoryOutlineView* outline = tab->repositoryOutline();
    ASSERT_TRUE(outline->isVisible());
    EXPECT_FALSE(tab->changesOutline()->isVisible());

    const QRect current = outline->visualRect(outline->indexOfID(QStringLiteral("local:main")));
    auto menu = rightClick(outline, current.center());
    EXPECT_FALSE(menu[QStringLiteral("checkout")]->isEnabled());
    EXPECT_FALSE(menu[QStringLiteral("mergeFrom")]->isEnabled());
    EXPECT_FALSE(menu[QStringLiteral("mergeTo")]->isEnabled());
    EXPECT_FALSE(menu.contains(QStringLiteral("delete")));
    menu[QStringLiteral("createBranch")]->trigger();
    BridgeGitNewBranchPopover* popover = outline->newBranchPopover();
    ASSERT_NE(popover, nullptr);
    auto* field = popover->findChild<QLineEdit*>(QStringLiteral("gitNewBranchPopoverName"));
    QTest::keyClicks(field, QStringLiteral("  fix  "));
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(git(folder, {QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("fix"),
                           QStringLiteral("--format=%(refname)")})
                  .trimmed(),
              QStringLiteral("refs/heads/fix"));
    EXPECT_TRUE(outline->indexOfID(QStringLiteral("local:fix")).isValid());
    EXPECT_TRUE(model->gitNewBranchName().isEmpty());
}

TEST_F(InspectorGitTabTest, TheActionBarCommitsPushesAndMovesChangesThroughItsPopovers) {
    const QString remote = env.root() + QStringLiteral("/remote.git");
    QDir().mkpath(remote);
    git(remote, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare")});
    const QString folder = makeRepository(
        QStringLiteral("repo"), {{QStringLiteral("README"), "r\n"}, {QStringLiteral("notes.txt"), "n\n"}});
    git(folder, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote});
    git(folder, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("origin"),
                 QStringLiteral("main"), QStringLiteral("main:develop")});
    git(folder, {QStringLiteral("fetch"), QStringLiteral("-q")});
    git(folder, {QStringLiteral("branch"), QStringLiteral("develop"), QStringLiteral("origin/develop")});
    writeFile(folder + QStringLiteral("/README"), "changed\n");
    git(folder, {QStringLiteral("add"), QStringLiteral("README")});
    open(folder);
    BridgeGitActionBarView* bar = tab->actionBar();

    // Commit "  msg  ", with the banner's spinner turning while git works.
    QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("gitCommit")), Qt::LeftButton);
    ASSERT_NE(bar->commitPopover(), nullptr);
    QTest::keyClicks(bar->commitPopover()->findChild<QLineEdit*>(QStringLiteral("gitCommitMessage")),
                     QStringLiteral("  msg  "));
    delayNextGitCall(1.0);
    QTest::mouseClick(bar->commitPopover()->findChild<QPushButton*>(QStringLiteral("gitCommitConfirm")),
                      Qt::LeftButton);
    ASSERT_TRUE(model->isGitCommandRunning());
    QCoreApplication::processEvents();
    auto* spinner = tab->feedbackRow()->findChild<CorvaneSpinner*>(QStringLiteral("gitFeedbackSpinner"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->isTurning());
    EXPECT_FALSE(
        tab->feedbackRow()->findChild<QToolButton*>(QStringLiteral("gitFeedbackCloseButton"))->isVisible());
    for (const char* tile : {"gitFetch", "gitPull", "gitPush", "gitCommit", "gitBranchWithChanges"})
        EXPECT_FALSE(bar->findChild<QPushButton*>(QString::fromLatin1(tile))->isEnabled()) << tile;
    settle();
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_EQ(
        git(folder, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}).trimmed(),
        QStringLiteral("msg"));
    EXPECT_TRUE(
        tab->feedbackRow()->findChild<QToolButton*>(QStringLiteral("gitFeedbackCloseButton"))->isVisible());

    // Push with the same-branch switch off, to develop.
    QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("gitPush")), Qt::LeftButton);
    ASSERT_NE(bar->pushPopover(), nullptr);
    bar->pushPopover()->findChild<QCheckBox*>(QStringLiteral("gitPushSameBranch"))->click();
    choose(bar->pushPopover()->findChild<QComboBox*>(QStringLiteral("gitPushTarget")),
           QStringLiteral("origin/develop"));
    QTest::mouseClick(bar->pushPopover()->findChild<QPushButton*>(QStringLiteral("gitPushConfirm")),
                      Qt::LeftButton);
    settle();
    const QString mainCommit = git(folder, {QStringLiteral("rev-parse"), QStringLiteral("main")}).trimmed();
    EXPECT_EQ(git(remote, {QStringLiteral("rev-parse"), QStringLiteral("develop")}).trimmed(), mainCommit);
    EXPECT_EQ(git(remote, {QStringLiteral("rev-parse"), QStringLiteral("main")}).trimmed(),
              git(folder, {QStringLiteral("rev-parse"), QStringLiteral("main~1")}).trimmed());

    // Uncommitted changes move to develop (a file both branches hold alike).
    writeFile(folder + QStringLiteral("/notes.txt"), "moved\n");
    model->refreshGitSnapshot(BridgeInspectorModel::GitRefreshReason::manual);
    settle();
    QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("gitBranchWithChanges")), Qt::LeftButton);
    ASSERT_NE(bar->branchPopover(), nullptr);
    choose(bar->branchPopover()->findChild<QComboBox*>(QStringLiteral("gitMoveTarget")),
           QStringLiteral("develop"));
    QTest::mouseClick(bar->branchPopover()->findChild<QPushButton*>(QStringLiteral("gitMoveChanges")),
                      Qt::LeftButton);
    settle();
    EXPECT_EQ(git(folder, {QStringLiteral("branch"), QStringLiteral("--show-current")}).trimmed(),
              QStringLiteral("develop"));
    EXPECT_EQ(status(folder), QStringLiteral(" M notes.txt\n"));
}

// Every popover that asks for a name or a message takes the keyboard as it opens: what is typed next lands
// in its field, with no click into it first.
TEST_F(InspectorGitTabTest, EveryPopoverThatAsksForTextTakesTheKeyboardAsItOpens) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("README"), "r\n"}});
    writeFile(folder + QStringLiteral("/README"), "changed\n");
    git(folder, {QStringLiteral("add"), QStringLiteral("README")});
    writeFile(folder + QStringLiteral("/notes.txt"), "n\n");
    open(folder);
    BridgeGitActionBarView* bar = tab->actionBar();
    auto* stashes = tab->findChild<BridgeGitStashSectionView*>();
    ASSERT_TRUE(stashes);
    struct Popover {
        const char* name;
        std::function<QWidget*()> open; // the popover, opened as a user opens it
        QString field;
    };
    const QList<Popover> popovers{
        {"commit",
         [&]() -> QWidget* {
             QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("gitCommit")), Qt::LeftButton);
             return bar->commitPopover();
         },
         QStringLiteral("gitCommitMessage")},
        {"new branch with changes",
         [&]() -> QWidget* {
             QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("gitBranchWithChanges")),
                               Qt::LeftButton);
             return bar->branchPopover();
         },
         QStringLiteral("gitBranchWithChangesName")},
        {"stash",
         [&]() -> QWidget* {
             QTest::mouseClick(stashes->findChild<QPushButton*>(QStringLiteral("gitStashCreate")),
                               Qt::LeftButton);
             return stashes->createPopover();
         },
         QStringLiteral("gitStashCreatePopoverName")},
        {"new branch from a branch",
         [&]() -> QWidget* {
             QTest::mouseClick(tab->findChild<QPushButton*>(QStringLiteral("gitNavigatorRepositories")),
                               Qt::LeftButton);
             BridgeGitRepositoryOutlineView* outline = tab->repositoryOutline();
             const QRect main = outline->visualRect(outline->indexOfID(QStringLiteral("local:main")));
             rightClick(outline, main.center())[QStringLiteral("createBranch")]->trigger();
             return outline->newBranchPopover();
         },
         QStringLiteral("gitNewBranchPopoverName")},
        {"tag",
         [&]() -> QWidget* {
             QTest::mouseClick(
                 tab->branchFlow()->findChild<QPushButton*>(QStringLiteral("gitBranchFlowButton")),
                 Qt::LeftButton);
             BridgeGitBranchFlowView* flow = tab->branchFlow()->flowView();
             if (!flow)
                 return nullptr;
             QMenu* menu = flow->buildCommitMenu(0);
             for (QAction* action : menu->actions())
                 if (action->objectName() == QLatin1String("createTag"))
                     action->trigger();
             return flow->tagComposer();
         },
         QStringLiteral("gitTagComposerName")},
    };
    for (const Popover& popover : popovers) {
        SCOPED_TRACE(popover.name);
        QWidget* shown = popover.open();
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown, otherProcessWait));
        auto* field = shown->findChild<QLineEdit*>(popover.field);
        ASSERT_NE(field, nullptr);
        // Where the keyboard is: the popup's own focus, as a key press from the display reaches it.
        QTest::keyClicks(nullptr, QStringLiteral("typed"));
        EXPECT_EQ(field->text(), QStringLiteral("typed"));
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        QCoreApplication::processEvents();
    }
}

// A banner comes as a git command starts and goes as its success expires or the next command starts,
// while the pointer is already on the next control below it: what is under the pointer stays where it is
// (the banner drawn over what follows it, or its space left empty) until the pointer leaves the panel.
TEST_F(InspectorGitTabTest, BannersComeAndGoWithoutMovingWhatIsUnderThePointer) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "base\n"}});
    for (const char* content : {"first\n", "second\n"}) {
        writeFile(folder + QStringLiteral("/a.txt"), content);
        git(folder, {QStringLiteral("stash"), QStringLiteral("push"), QStringLiteral("-q")});
    }
    open(folder, {420, 900});
    // The card is built anew as commands run: its buttons are looked up each time.
    const auto button = [&](const char* name) {
        auto* found = tab->stashSection()->findChild<QPushButton*>(QString::fromLatin1(name));
        EXPECT_TRUE(found && found->isVisible()) << name;
        return found;
    };
    const auto place = [&](const char* name) {
        QPushButton* found = button(name);
        return found ? found->mapToGlobal(QPoint(0, 0)) : QPoint(-1, -1);
    };
    QTest::mouseClick(button("gitStashRow"), Qt::LeftButton);
    settle();

    // Applied with the pointer elsewhere: the banner takes its room. It goes under the pointer.
    QTest::mouseClick(button("gitStashApply"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(model->gitCommandSuccess());
    ASSERT_TRUE(tab->feedbackRow()->isVisible());
    const QPoint pop = place("gitStashPop");
    QTest::mouseMove(button("gitStashPop"));
    clock.advance(BridgeInspectorModel::kSuccessDuration);
    settle();
    ASSERT_FALSE(model->gitCommandFeedback());
    EXPECT_FALSE(tab->feedbackRow()->isVisible());
    EXPECT_EQ(place("gitStashPop"), pop) << "the banner went";
    pointerAway();
    ASSERT_TRUE(QTest::qWaitFor([&] { return place("gitStashPop").y() < pop.y(); }, otherProcessWait))
        << "the banner's room stays after the pointer left";
    const QPoint closedUp = place("gitStashPop");

    // A pop refused by the applied changes, clicked where the pointer is: its failure comes in the banner
    // and in the card's error line, above the button, which stays.
    QTest::mouseMove(button("gitStashPop"));
    QTest::mouseClick(button("gitStashPop"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(model->gitCommandError());
    ASSERT_TRUE(tab->findChild<QWidget*>(QStringLiteral("gitStashError"))->isVisible());
    EXPECT_TRUE(tab->feedbackRow()->isVisible());
    EXPECT_EQ(place("gitStashPop"), closedUp) << "the failure came";

    // The next command clears the failure from both.
    git(folder, {QStringLiteral("checkout"), QStringLiteral("--"), QStringLiteral("a.txt")});
    QTest::mouseMove(button("gitStashApply"));
    QTest::mouseClick(button("gitStashApply"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(model->gitCommandSuccess());
    EXPECT_FALSE(tab->findChild<QWidget*>(QStringLiteral("gitStashError"))->isVisible());
    EXPECT_EQ(place("gitStashPop"), closedUp) << "the failure went";

    // Applied again over its own changes, with the pointer on Apply: refused, its failure in the banner
    // and the card's error line above the buttons, none of which moves; the next click at the same spot
    // is Apply's again.
    pointerAway();
    // The card takes the room the pointer leaving gives it.
    EXPECT_TRUE(waitUntilSteady([&] { return std::pair(place("gitStashApply"), place("gitStashPop")); }));
    settle();
    QPushButton* apply = button("gitStashApply");
    ASSERT_TRUE(apply);
    const QPoint spot = apply->mapToGlobal(apply->rect().center());
    const QPoint applyAt = place("gitStashApply");
    const QPoint detailsAt = place("gitStashInspect");
    QTest::mouseMove(apply);
    QTest::mouseClick(apply, Qt::LeftButton);
    settle();
    ASSERT_TRUE(model->gitCommandError());
    ASSERT_TRUE(tab->findChild<QWidget*>(QStringLiteral("gitStashError"))->isVisible());
    EXPECT_EQ(place("gitStashApply"), applyAt) << "the failed apply moved it";
    EXPECT_EQ(place("gitStashInspect"), detailsAt) << "the failed apply moved Details";
    QWidget* under = QApplication::widgetAt(spot);
    ASSERT_TRUE(under);
    EXPECT_EQ(under->objectName(), QStringLiteral("gitStashApply"));
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(spot));
    settle();
    EXPECT_FALSE(tab->findChild<QWidget*>(QStringLiteral("gitStashDetailCard")))
        << "the click opened Details";
}

// Fetch from a remote that does not exist, clicked on the way to the navigator's picker: its progress
// banner, then its failure, come above the picker while the pointer rests on its Repositories tab. The
// picker stays where it was; what the pointer is over is what is drawn there, the tab or the banner; and
// the banner's close button, drawn over the tab, takes the click aimed at it and closes the banner, the
// tab unchosen. In a column too short to scroll as in one that scrolls.
TEST_F(InspectorGitTabTest, ABannerThatComesAboveThePointerMovesNothingAndTakesTheClicksWhereItIsDrawn) {
    const struct {
        const char* name;
        int height;
        int files;
    } cases[] = {{"short column", 900, 2}, {"column that scrolls", 420, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = makeRepository(QString::fromLatin1(c.name).replace(u' ', u'-'),
                                              {{QStringLiteral("a.txt"), "a\n"}});
        for (int i = 0; i < c.files; ++i)
            writeFile(folder + QStringLiteral("/file%1.txt").arg(i), "x\n");
        git(folder, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                     env.root() + QStringLiteral("/no-such-remote.git")});
        tab.reset();
        open(folder, {420, c.height});
        auto* segment = tab->findChild<QPushButton*>(QStringLiteral("gitNavigatorRepositories"));
        ASSERT_TRUE(segment);
        const QPoint spot = segment->mapToGlobal(segment->rect().center());
        const QPoint place = segment->mapToGlobal(QPoint(0, 0));
        QTest::mouseMove(segment);
        ASSERT_EQ(QCursor::pos(), spot);
        QWidget* row = tab->feedbackRow();
        const auto expectStill = [&](const char* when) {
            EXPECT_EQ(segment->mapToGlobal(QPoint(0, 0)), place) << when << ": the picker moved";
            const bool covered = QRect(row->mapToGlobal(QPoint(0, 0)), row->size()).contains(spot);
            QWidget* under = QApplication::widgetAt(spot);
            EXPECT_TRUE(covered ? row->isAncestorOf(under) || under == row : under == segment)
                << when << ": the pointer is over " << (under ? under->objectName().toStdString() : "nothing")
                << ", not over what is drawn there";
        };

        tab->findChild<QPushButton*>(QStringLiteral("gitFetch"))->click();
        QCoreApplication::processEvents();
        ASSERT_TRUE(row->isVisible());
        expectStill("fetching");
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->gitCommandError().has_value(); }, otherProcessWait));
        settle();
        ASSERT_TRUE(row->isVisible());
        expectStill("failed");
        EXPECT_GE(row->mapToGlobal(QPoint(0, row->height())).y(),
                  tab->repositoryArea()->viewport()->mapToGlobal(QPoint(0, 0)).y())
            << "the banner is out of sight";
        auto* close = row->findChild<QToolButton*>(QStringLiteral("gitFeedbackCloseButton"));
        ASSERT_TRUE(close && close->isVisible());
        const QPoint onClose = close->mapToGlobal(close->rect().center());
        ASSERT_TRUE(QRect(place, segment->size()).contains(onClose))
            << "the close button is not over the tab";

        // The pointer moves on to the close button and clicks it, the window finding what is there.
        QCursor::setPos(onClose);
        QTest::mouseMove(tab->windowHandle(), tab->window()->mapFromGlobal(onClose));
        QTest::mouseClick(tab->windowHandle(), Qt::LeftButton, {}, tab->window()->mapFromGlobal(onClose));
        settle();
        EXPECT_FALSE(model->gitCommandFeedback()) << "the close button took no click";
        EXPECT_EQ(model->selectedGitNavigatorMode(), BridgeGitNavigatorMode::changes)
            << "the click went to the tab under the banner";
        pointerAway();
    }
}

// Tab from the Refresh button walks the git tab's controls: each stop is one a screen reader names, none
// a silent area between them.
TEST_F(InspectorGitTabTest, EveryTabStopAfterRefreshIsNamed) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "a\n"}});
    writeFile(folder + QStringLiteral("/a.txt"), "changed\n");
    open(folder);
    settle();
    auto* refresh = tab->findChild<QToolButton*>(QStringLiteral("gitRefreshButton"));
    ASSERT_TRUE(refresh);
    refresh->setFocus(Qt::TabFocusReason);
    QStringList silent;
    for (int stop = 0; stop < 12; ++stop) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        if (!focused || !tab->isAncestorOf(focused))
            break;
        QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(focused);
        if (!reading || reading->text(QAccessible::Name).trimmed().isEmpty())
            silent << QString::fromLatin1(focused->metaObject()->className()) + QLatin1Char(' ') +
                          focused->objectName();
    }
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QStringLiteral(", ")).toStdString();
}

// A branch with a name as long as a ref's may be, checked out: its menu and the tooltip that shows it
// whole stay inside the screen. The menu's entry elides it in the middle, keeping its start and its
// end, and shows its ampersand as one; the tooltip carries it on over further lines.
TEST_F(InspectorGitTabTest, ALongBranchNameKeepsItsMenuAndItsTooltipOnTheScreen) {
    QString name = QStringLiteral("release/fixes&follow-ups-segment01");
    while (name.size() < 232)
        name += QStringLiteral("-and-more");
    name = name.left(232) + QStringLiteral("-end");
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "a\n"}});
    git(folder, {QStringLiteral("checkout"), QStringLiteral("-qb"), name});
    open(folder);
    const QRect screen = tab->screen()->availableGeometry();

    QTest::mouseClick(tab->findChild<QPushButton*>(QStringLiteral("gitNavigatorRepositories")),
                      Qt::LeftButton);
    BridgeGitRepositoryOutlineView* outline = tab->repositoryOutline();
    const QModelIndex row = outline->indexOfID(QStringLiteral("local:") + name);
    ASSERT_TRUE(row.isValid());
    auto entries = rightClick(outline, outline->visualRect(row).center());
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu && entries.contains(QStringLiteral("checkout")));
    EXPECT_TRUE(screen.contains(menu->geometry())) << "menu " << menu->width() << " wide at x " << menu->x()
                                                   << " on a screen " << screen.width() << " wide";
    const QString checkout = entries[QStringLiteral("checkout")]->text();
    // Its widest entry, drawn whole: a menu is no wider than the screen, and cuts what is wider.
    EXPECT_LT(menu->fontMetrics().horizontalAdvance(checkout), menu->width()) << checkout.toStdString();
    EXPECT_TRUE(checkout.contains(QStringLiteral("release/fixes&&follow"))) << checkout.toStdString();
    EXPECT_TRUE(checkout.contains(QChar(0x2026))) << checkout.toStdString();
    EXPECT_TRUE(checkout.contains(name.right(16))) << checkout.toStdString();
    menu->close();

    auto* title = tab->findChild<QLabel*>(QStringLiteral("gitBranchTitle"));
    ASSERT_TRUE(title);
    QToolTip::showText(title->mapToGlobal(title->rect().center()), title->toolTip(), title);
    QWidget* tip = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->inherits("QTipLabel") && window->isVisible())
            tip = window;
    ASSERT_TRUE(tip);
    EXPECT_TRUE(screen.contains(tip->geometry())) << "tooltip " << tip->width() << " wide at x " << tip->x()
                                                  << " on a screen " << screen.width() << " wide";
    // Its widest line, laid out as the tooltip lays it, fits the screen.
    QTextDocument shown;
    shown.setDefaultFont(tip->font());
    shown.setHtml(title->toolTip());
    shown.setTextWidth(screen.width());
    EXPECT_LE(shown.idealWidth(), screen.width());
    EXPECT_EQ(shown.toPlainText().remove(u'\n'), name);
    QToolTip::hideText();
}

// Top to bottom as a user reads it, every part shown at once: a conflicting merge leaves both its
// feedback and the recovery banner on screen.
TEST_F(InspectorGitTabTest, TheTabReadsFromTheHeaderDownToTheContent) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "base\n"}});
    git(folder, {QStringLiteral("checkout"), QStringLiteral("-qb"), QStringLiteral("other")});
    writeFile(folder + QStringLiteral("/a.txt"), "other side\n");
    git(folder, {QStringLiteral("commit"), QStringLiteral("-qam"), QStringLiteral("other")});
    git(folder, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
    writeFile(folder + QStringLiteral("/a.txt"), "main side\n");
    git(folder, {QStringLiteral("commit"), QStringLiteral("-qam"), QStringLiteral("main")});
    open(folder);
    model->mergeGitBranchIntoCurrent({QStringLiteral("other"), BridgeGitBranchKind::local, {}, false});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->gitCommandError().has_value(); }, otherProcessWait));
    model->refreshGitSnapshot(BridgeInspectorModel::GitRefreshReason::manual);
    settle();
    ASSERT_EQ(model->gitSnapshot()->operationState, BridgeGitRepositoryOperationState::merging);

    const char* order[] = {"gitSourceControlHeader", "gitBranchFlowLine",  "gitActionBar",
                           "gitCommandFeedback",     "gitNavigatorPicker", "gitRecoveryBanner",
                           "gitNavigators"};
    int above = -1;
    for (const char* name : order) {
        auto* part = tab->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_TRUE(part) << name;
        ASSERT_TRUE(part->isVisible()) << name;
        const int top = part->mapTo(tab.get(), QPoint(0, 0)).y();
        EXPECT_GT(top, above) << name;
        above = top;
    }
}

// A file whose name is not UTF-8 cannot be handed back to git: the stash leaves it where it is, takes the
// rest and names it in its result, and an action that refuses it says so in the banner, not in the
// stashes' card.
TEST_F(InspectorGitTabTest, AStashTakesEverythingButAFileNamedInBytesThatAreNotUtf8) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "a\n"}});
    writeFile(folder + QStringLiteral("/a.txt"), "edited\n");
    writeFile(folder + QStringLiteral("/new.txt"), "new\n");
    const QByteArray badName = QFile::encodeName(folder) + "/bad\xff.txt";
    // The test folder is removed by names read as text, which cannot name this file again.
    const auto removeBad = qScopeGuard([&] { ::unlink(badName.constData()); });
    QFile bad;
    ASSERT_TRUE(
        bad.open(::fopen(badName.constData(), "w"), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    bad.write("bad\n");
    bad.close();
    open(folder);
    auto* stashes = tab->findChild<BridgeGitStashSectionView*>();
    ASSERT_TRUE(stashes);

    QTest::mouseClick(stashes->findChild<QPushButton*>(QStringLiteral("gitStashCreate")), Qt::LeftButton);
    ASSERT_TRUE(stashes->createPopover());
    auto* name = stashes->createPopover()->findChild<QLineEdit*>(QStringLiteral("gitStashCreatePopoverName"));
    QTest::keyClicks(name, QStringLiteral("wip"));
    QTest::keyClick(name, Qt::Key_Return);
    settle();
    const QString leftOut =
        localizedText(QStringLiteral("inspector.git.success.leftOut"), QStringLiteral("App"),
                      {localizedText(QStringLiteral("inspector.git.stash.create"))}) +
        QStringLiteral("\nbad\uFFFD.txt: the file name is not valid UTF-8, so nothing was done to it.");
    EXPECT_EQ(model->gitCommandError(), leftOut);
    ASSERT_TRUE(tab->findChild<QLabel*>(QStringLiteral("gitStashError")));
    EXPECT_TRUE(tab->findChild<QLabel*>(QStringLiteral("gitStashError"))->isVisible());
    EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("gitStashError"))->text(), leftOut);
    EXPECT_EQ(git(folder,
                  {QStringLiteral("stash"), QStringLiteral("show"), QStringLiteral("--include-untracked"),
                   QStringLiteral("--name-only"), QStringLiteral("--format="), QStringLiteral("stash@{0}")}),
              "a.txt\nnew.txt\n");
    EXPECT_EQ(status(folder), "?? \"bad\\377.txt\"\n");

    // Only that file is left; stashing it alone is refused, in the stashes' card, which the action is.
    QTest::mouseClick(stashes->findChild<QPushButton*>(QStringLiteral("gitStashCreate")), Qt::LeftButton);
    ASSERT_TRUE(stashes->createPopover());
    QTest::keyClick(
        stashes->createPopover()->findChild<QLineEdit*>(QStringLiteral("gitStashCreatePopoverName")),
        Qt::Key_Return);
    settle();
    ASSERT_TRUE(model->gitCommandError());
    auto* stashError = tab->findChild<QLabel*>(QStringLiteral("gitStashError"));
    ASSERT_TRUE(stashError);
    EXPECT_EQ(stashError->text(), *model->gitCommandError());

    // A discard refused for the same reason tells it in the banner; the stashes' card has no part in it.
    model->discardGitChanges(model->gitSnapshot()->scopedChanges());
    settle();
    ASSERT_TRUE(model->gitCommandError());
    ASSERT_TRUE(tab->findChild<QWidget*>(QStringLiteral("gitStashError")));
    EXPECT_FALSE(tab->findChild<QWidget*>(QStringLiteral("gitStashError"))->isVisible());
    auto* banner = tab->findChild<QLabel*>(QStringLiteral("gitFeedbackMessage"));
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(), *model->gitCommandError());
    EXPECT_EQ(::access(badName.constData(), F_OK), 0);
}

TEST_F(InspectorGitTabTest, ScrollingTheFlowToItsEndLoadsMoreOnceAndNeverShortensIt) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("README"), "r\n"}});
    commitEmpty(folder, 59);
    open(folder);
    model->setSelectedGitNavigatorMode(BridgeGitNavigatorMode::repositories);
    ASSERT_EQ(model->gitSnapshot()->commits.size(), 40);
    QTest::mouseClick(tab->branchFlow()->findChild<QPushButton*>(QStringLiteral("gitBranchFlowButton")),
                      Qt::LeftButton);
    BridgeGitBranchFlowView* flow = tab->branchFlow()->flowView();
    ASSERT_NE(flow, nullptr);
    QCoreApplication::processEvents();
    QSignalSpy removed(flow->commitModel(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy applied(model.get(), &BridgeInspectorModel::snapshotApplied);
    QScrollBar* scroll = flow->flowScroll()->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    scroll->setValue(scroll->maximum() - 5);
    scroll->setValue(scroll->maximum());
    settle();
    EXPECT_EQ(applied.count(), 1) << "one more load";
    EXPECT_EQ(model->gitCommitHistoryLimit(), 80);
    EXPECT_EQ(flow->commitModel()->rowCount(), 60);
    scroll->setValue(scroll->maximum());
    settle();
    EXPECT_EQ(applied.count(), 1) << "the whole history is loaded";
    EXPECT_EQ(removed.count(), 0);
}

// Under Xvfb (InspectorOnScreen): the tab at the narrow and a wide width, light and dark, kept as PNGs in
// the build folder. The header's pills wrap onto a second line in the narrow pane instead of leaving it.
class InspectorGitTabOnScreenTest : public InspectorGitTabTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs a display (runs under Xvfb as InspectorOnScreen)";
        InspectorGitTabTest::SetUp();
        original = QApplication::palette();
    }
    void TearDown() override {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            return;
        QApplication::setPalette(original);
        InspectorGitTabTest::TearDown();
    }
    QPalette original;
};

TEST_F(InspectorGitTabOnScreenTest, TheGitTabAtBothWidthsInBothPalettes) {
    const QString remote = env.root() + QStringLiteral("/remote.git");
    QDir().mkpath(remote);
    git(remote, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare")});
    const QString folder =
        makeRepository(QStringLiteral("corvane-project"), {{QStringLiteral("README"), "r\n"}});
    git(folder,
        {QStringLiteral("checkout"), QStringLiteral("-qb"), QStringLiteral("feature/login-screen-redesign")});
    git(folder, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote});
    git(folder, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("origin"),
                 QStringLiteral("feature/login-screen-redesign")});
    git(folder, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
                 QStringLiteral("-m"), QStringLiteral("ahead")});
    writeFile(folder + QStringLiteral("/README"), "stashed\n");
    git(folder, {QStringLiteral("stash"), QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-m"),
                 QStringLiteral("work in progress")});
    writeFile(folder + QStringLiteral("/README"), "changed\n");
    git(folder, {QStringLiteral("add"), QStringLiteral("README")});
    writeFile(folder + QStringLiteral("/Sources/App/main.cpp"), "int main() {}\n");
    open(folder, {520, 820});
    model->finishGitCommand(std::nullopt); // a success banner to look at
    const QPalette dark = darkTestPalette();
    for (const bool isDark : {false, true}) {
        // The program starts in the desktop's palette: the tab is made in it.
        QApplication::setPalette(isDark ? dark : original);
        tab = std::make_unique<InspectorGitTab>(*model);
        tab->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get(), otherProcessWait));
        for (const int width : {280, 520}) {
            tab->resize(width, 820);
            ASSERT_TRUE(QTest::qWaitFor([&] { return tab->width() == width; }, otherProcessWait));
            ASSERT_TRUE(waitForSteadyLook(tab.get()));
            tab->grab().save(
                QStringLiteral("inspector-git-tab-%1-%2.png").arg(width).arg(isDark ? "dark" : "light"));
            QWidget* upstream = tab->findChild<QWidget*>(QStringLiteral("gitUpstreamPill"));
            QWidget* ahead = tab->findChild<QWidget*>(QStringLiteral("gitAheadBadge"));
            ASSERT_TRUE(upstream && ahead);
            const QRect upstreamArea(upstream->mapTo(tab.get(), QPoint()), upstream->size());
            const QRect aheadArea(ahead->mapTo(tab.get(), QPoint()), ahead->size());
            EXPECT_EQ(aheadArea.top() > upstreamArea.bottom(), width == 280) << width;
            for (const QRect& area : {upstreamArea, aheadArea})
                EXPECT_LE(area.right(), width) << "past the pane at " << width;
            model->setSelectedGitNavigatorMode(BridgeGitNavigatorMode::repositories);
            ASSERT_TRUE(waitForSteadyLook(tab.get()));
            tab->grab().save(QStringLiteral("inspector-git-tab-repositories-%1-%2.png")
                                 .arg(width)
                                 .arg(isDark ? "dark" : "light"));
            model->setSelectedGitNavigatorMode(BridgeGitNavigatorMode::changes);
        }
    }

    // The desktop turning dark while the tab is shown: the action tiles, the banner and the stash card
    // take the colours of a tab made dark.
    const auto colours = [&] {
        // Read once the restyling the palette's change posted has been drawn: the same two turns running.
        QList<QRgb> found;
        EXPECT_TRUE(waitUntilSteady([&] {
            const QImage shot = tab->grab().toImage();
            found.clear();
            for (const char* name : {"gitFetch", "gitFeedbackMessage", "gitStashCount"}) {
                QWidget* widget = tab->findChild<QWidget*>(QString::fromLatin1(name));
                found.append(widget ? shot.pixel(widget->mapTo(tab.get(), QPoint(widget->width() - 3, 3)))
                                    : 0);
            }
            return found;
        }));
        for (const char* name : {"gitFetch", "gitFeedbackMessage", "gitStashCount"}) {
            QWidget* widget = tab->findChild<QWidget*>(QString::fromLatin1(name));
            EXPECT_TRUE(widget) << name;
        }
        return found;
    };
    const QList<QRgb> madeDark = colours();
    QApplication::setPalette(original);
    tab = std::make_unique<InspectorGitTab>(*model);
    tab->resize(520, 820);
    tab->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get(), otherProcessWait));
    QApplication::setPalette(dark);
    const QList<QRgb> turnedDark = colours();
    for (qsizetype i = 0; i < madeDark.size(); ++i)
        EXPECT_EQ(QColor(turnedDark[i]).name(), QColor(madeDark[i]).name()) << i;
    tab->grab().save(QStringLiteral("inspector-git-tab-520-turned-dark.png"));
}

} // namespace
} // namespace corvane::test
