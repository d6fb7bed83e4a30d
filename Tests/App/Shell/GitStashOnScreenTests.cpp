// The git panel's stash card and its banners in the real window under a real window manager, driven by the
// X server's own pointer: a stash whose Apply fails, clicked where the pointer rests, and clicked again at
// the same spot; a Fetch that fails with the pointer below its banner. The screenshots stay in the build
// folder.
#include "Diff/WrappingLabel.h"
#include "GitPanel/BridgeGitCommandFeedback.h"
#include "GitPanel/BridgeGitNavigatorMode.h"
#include "GitPanel/BridgeGitStashSectionView.h"
#include "Inspector/BridgeInspectorModel.h"
#include "Inspector/BridgeInspectorView.h"
#include "Inspector/InspectorSettings.h"
#include "Projects/RemoteProjectStore.h"
#include "Shell/ContentView.h"
#include "Shell/MainWindow.h"
#include "Shell/ShellSettings.h"
#include "Support/OnScreenLook.h"
#include "Support/Waits.h"
#include "Support/WindowManagerOnDisplay.h"
#include "Support/XInput.h"
#include "WindowOnScreenFixture.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace corvane::test {
namespace {

class GitStashOnScreenTest : public WindowOnScreenFixture {
protected:
    void SetUp() override {
        WindowOnScreenFixture::SetUp();
        if (IsSkipped())
            return;
        if (WindowManagerOnDisplay::program().isEmpty())
            GTEST_SKIP() << "no window manager: openbox was not found when the build was configured";
        ASSERT_TRUE(x.isReady()) << "no X display or XTest";
        std::string reason;
        ASSERT_TRUE(windowManager.start(x, reason)) << reason;
        for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
            env.setVariable(name, "Tester");
        for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
            env.setVariable(name, "tester@example.invalid");
    }

    void git(const QString& folder, const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("git"), QStringList{QStringLiteral("-C"), folder} + arguments);
        ASSERT_TRUE(process.waitForFinished(otherProcessWait));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    static void write(const QString& path, const QByteArray& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // A repository with a stash of a.txt and, over it, a change of a.txt of its own: applying the
    // stash is refused and leaves the files as they were, however often it is clicked. `files` new
    // files make the changes list above the stash as long as the case needs.
    QString repositoryWithAStashThatCannotApply(const QString& name, int files) {
        const QString folder = env.root() + u'/' + name;
        EXPECT_TRUE(QDir().mkpath(folder));
        git(folder,
            {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        write(folder + QStringLiteral("/a.txt"), "base\n");
        git(folder, {QStringLiteral("add"), QStringLiteral(".")});
        git(folder, {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("base")});
        write(folder + QStringLiteral("/a.txt"), "stashed\n");
        git(folder, {QStringLiteral("stash"), QStringLiteral("push"), QStringLiteral("-qm"),
                     QStringLiteral("work in progress")});
        write(folder + QStringLiteral("/a.txt"), "local\n");
        for (int file = 0; file < files; ++file)
            write(folder + QStringLiteral("/new%1.txt").arg(file), "new\n");
        return folder;
    }

    // The window opened afresh on `project`'s git tab at 1080 x `height`, in the light or the dark palette,
    // with the pointer outside it, as it is when the user reaches for the panel.
    void openOnGitTab(RemoteProjectStore& projects, QUuid project, bool dark, int height, MainWindow*& window,
                      BridgeInspectorView*& inspector) {
        projects.selectProject(project, QStringLiteral("test"));
        ASSERT_TRUE(ShellSettings::inspectorVisible.write(settings, true));
        ASSERT_TRUE(InspectorSettings::selectedTab.write(settings, QStringLiteral("git")));
        QApplication::setPalette(dark ? darkTestPalette() : original);
        x.movePointer(QGuiApplication::primaryScreen()->geometry().bottomRight() - QPoint(10, 10));
        app = std::make_unique<CorvaneApplication>(settings,
                                                   CorvaneApplication::Options{.underTestRunner = true});
        window = app->openMainWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
        window->resize(1080, height);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (inspector = window->content().inspector()); }, otherProcessWait));
    }

    // The pointer taken off the window: the banner, while it is there, shows whole, pictured in `picture`.
    void expectBannerShownOncePointerLeaves(BridgeInspectorView& inspector, const QString& picture) {
        x.movePointer(QGuiApplication::primaryScreen()->geometry().bottomRight() - QPoint(10, 10));
        auto* banner = inspector.findChild<QWidget*>(QStringLiteral("gitFeedbackRow"));
        ASSERT_TRUE(banner);
        const auto shownWhole = [banner] {
            return banner->isVisible() && banner->height() >= banner->minimumSizeHint().height() &&
                   banner->height() > 20;
        };
        // A success banner may expire meanwhile on a busy machine: then there is nothing to show.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownWhole() || !inspector.model().gitCommandFeedback(); },
                                    otherProcessWait))
            << "the banner never showed: " << banner->isVisible() << ' ' << banner->height();
        EXPECT_TRUE(inspector.window()->grab().toImage().save(QDir::current().filePath(picture)));
    }

    XInput x;
    WindowManagerOnDisplay windowManager;
};

// The pointer rests on Apply; the apply fails, its error comes in the panel's banner and in the card's
// error line, both above the button. Details, Apply, Pop and Drop stay where they were on the screen,
// as the window reports them and as the pixels show them, and the next click at the same spot is
// Apply's again, never Details'. In a panel that does not scroll, with less room to spare than the
// banners take, in one that scrolls with the button at its lower edge, and in one scrolled as far as it
// goes; light and dark.
TEST_F(GitStashOnScreenTest, AFailedApplyMovesNothingUnderThePointer) {
    const QStringList buttons{QStringLiteral("gitStashInspect"), QStringLiteral("gitStashApply"),
                              QStringLiteral("gitStashPop"), QStringLiteral("gitStashDrop")};
    enum class Scroll { none, buttonAtLowerEdge, toTheEnd };
    const struct {
        const char* name;
        int height;
        int files;
        Scroll scroll;
    } cases[] = {
        {"does not scroll", 860, 0, Scroll::none},
        {"scrolls, Apply at its lower edge", 640, 30, Scroll::buttonAtLowerEdge},
        {"scrolled to its end", 640, 30, Scroll::toTheEnd},
    };
    RemoteProjectStore projects(settings, QString());
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name).replace(u' ', u'-').remove(u',');
        const auto added = projects.addProject(repositoryWithAStashThatCannotApply(name, c.files), name);
        ASSERT_TRUE(added.has_value());
        for (const bool dark : {false, true}) {
            const std::string what = std::string(c.name) + (dark ? ", dark" : ", light");
            SCOPED_TRACE(what);
            MainWindow* window = nullptr;
            BridgeInspectorView* inspector = nullptr;
            ASSERT_NO_FATAL_FAILURE(openOnGitTab(projects, added->id, dark, c.height, window, inspector));
            BridgeInspectorModel& model = inspector->model();
            auto* section = inspector->findChild<BridgeGitStashSectionView*>();
            ASSERT_TRUE(section);
            auto* area = inspector->findChild<QScrollArea*>(QStringLiteral("gitRepository"));
            ASSERT_TRUE(area);
            const auto find = [&](const QString& name) {
                QWidget* found = section->findChild<QWidget*>(name);
                return found && found->isVisible() ? found : nullptr;
            };
            const auto quiet = [&] { return !model.isGitCommandRunning() && !model.isGitRefreshing(); };
            ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("gitStashRow")) && quiet(); },
                                        otherProcessWait));
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->height() == c.height; }, otherProcessWait))
                << window->height();

            // The stash chosen with the pointer, once the panel has laid out what it shows, and the
            // panel scrolled to the case's place.
            QScrollBar* bar = area->verticalScrollBar();
            QWidget* row = find(QStringLiteral("gitStashRow"));
            QPoint rowAt(-1, -1);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    area->ensureWidgetVisible(row);
                    const QPoint now = row->mapToGlobal(QPoint(0, 0));
                    return std::exchange(rowAt, now) == now && area->viewport()->rect().contains(row->mapTo(
                                                                   area->viewport(), row->rect().center()));
                },
                otherProcessWait));
            x.movePointer(row->mapToGlobal(row->rect().center()));
            x.clickLeftButton();
            ASSERT_TRUE(QTest::qWaitFor([&] { return model.selectedGitStashID().has_value() && quiet(); },
                                        otherProcessWait));
            // Scrolled to the case's place once the card is laid out: where Apply lies holds still.
            QWidget* apply = nullptr;
            QPoint applyAt(-1, -1);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    apply = find(QStringLiteral("gitStashApply"));
                    if (!apply)
                        return false;
                    if (c.scroll == Scroll::toTheEnd) {
                        bar->setValue(bar->maximum());
                    } else if (c.scroll == Scroll::buttonAtLowerEdge) {
                        const int lower = apply->mapTo(area->widget(), QPoint(0, apply->height())).y();
                        bar->setValue(lower - area->viewport()->height());
                    }
                    const QPoint now = apply->mapToGlobal(QPoint(0, 0));
                    return std::exchange(applyAt, now) == now;
                },
                otherProcessWait));
            if (c.scroll == Scroll::none) {
                ASSERT_EQ(bar->maximum(), 0) << "the panel scrolls at this height";
            } else {
                ASSERT_GT(bar->maximum(), 0) << "the panel does not scroll at this height";
                if (c.scroll == Scroll::buttonAtLowerEdge) {
                    ASSERT_LT(bar->value(), bar->maximum()) << "the panel cannot scroll on";
                }
            }
            const QPoint spot = apply->mapToGlobal(apply->rect().center());
            ASSERT_TRUE(area->viewport()->rect().contains(area->viewport()->mapFromGlobal(spot)));
            x.movePointer(spot);
            ASSERT_TRUE(QTest::qWaitFor([&] { return apply->underMouse(); }, otherProcessWait));
            // Where each button lies on the screen, its width as much as its place.
            const auto onScreen = [&](const QString& name) {
                QWidget* button = find(name);
                return button ? QRect(button->mapToGlobal(QPoint(0, 0)), button->size()) : QRect();
            };
            std::map<QString, QRect> before;
            for (const QString& name : buttons)
                before[name] = onScreen(name);
            // The buttons as the screen shows them, from the topmost to the lowest one in sight, once
            // the window has drawn what it had to: two readings in a row agree.
            const auto drawnButtons = [&] {
                const QRect visible(area->viewport()->mapToGlobal(QPoint(0, 0)), area->viewport()->size());
                const QRect span = before[QStringLiteral("gitStashInspect")]
                                       .united(before[QStringLiteral("gitStashDrop")])
                                       .intersected(visible);
                QImage last;
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] {
                        const QImage now =
                            window->screen()
                                ->grabWindow(0, span.x(), span.y(), span.width(), span.height())
                                .toImage();
                        return std::exchange(last, now) == now;
                    },
                    otherProcessWait));
                return last;
            };
            const QImage drawnBefore = drawnButtons();
            x.clickLeftButton();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return model.gitStashCommandError().has_value() &&
                           find(QStringLiteral("gitStashError")) && quiet();
                },
                otherProcessWait));
            // What the failure's arrival set off has run: the slots settle on the next turns.
            for (int turn = 0; turn < 5; ++turn)
                QCoreApplication::processEvents();
            const QImage shot = window->grab().toImage();
            EXPECT_TRUE(
                shot.save(QDir::current().filePath(QStringLiteral("git-stash-failed-apply-%1-%2.png")
                                                       .arg(name)
                                                       .arg(QString::fromLatin1(dark ? "dark" : "light")))));
            for (const QString& name : buttons)
                EXPECT_EQ(described(onScreen(name)), described(before[name]))
                    << name.toStdString() << " moved";
            QWidget* under = QApplication::widgetAt(spot);
            ASSERT_TRUE(under);
            EXPECT_EQ(under->objectName(), QStringLiteral("gitStashApply"));
            EXPECT_EQ(drawnButtons(), drawnBefore) << "the buttons are drawn elsewhere";

            // The same spot again: Apply again, refused again; no details asked for.
            bool ran = false;
            const QMetaObject::Connection watch =
                QObject::connect(&model, &BridgeInspectorModel::changed, [&] {
                    ran = ran || model.isGitCommandRunning() || model.isGitStashDetailLoading();
                });
            x.clickLeftButton();
            EXPECT_TRUE(QTest::qWaitFor([&] { return ran && quiet(); }, otherProcessWait))
                << "the click did nothing";
            QObject::disconnect(watch);
            for (int turn = 0; turn < 5; ++turn)
                QCoreApplication::processEvents();
            EXPECT_FALSE(model.isGitStashDetailLoading());
            EXPECT_FALSE(model.gitStashDetail().has_value()) << "the second click opened Details";
            EXPECT_FALSE(find(QStringLiteral("gitStashDetailCard")));
            app.reset();
        }
    }
}

// Fetch clicked with the X server's own pointer, which then goes to the navigator's "Repository" while
// the remote holds its refusal back: the command's banner comes above it, "in progress" and then the
// failure. "Repository" stays where the pointer found it; the window's widget under the pointer is what
// is drawn there, the button or the banner over it, and the click there goes to that; in a panel that
// does not scroll and in one that does, light and dark.
TEST_F(GitStashOnScreenTest, AFailedFetchsBannerMovesNothingUnderThePointer) {
    const struct {
        const char* name;
        int height;
        int files;
    } cases[] = {{"does not scroll", 860, 0}, {"scrolls", 640, 30}};
    RemoteProjectStore projects(settings, QString());
    // A remote that refuses once the test lets it, when the pointer rests on "Repository": however busy
    // the machine, the banner comes with the pointer there. A test that stops before leaves it waiting
    // for a minute at most.
    const QString refusing = env.root() + QStringLiteral("/refusing-upload-pack");
    const QString answer = env.root() + QStringLiteral("/remote-may-answer");
    write(refusing, "#!/bin/sh\nfor turn in $(seq 1200); do [ -e '" + QFile::encodeName(answer) +
                        "' ] && break; sleep 0.05; done\necho 'fatal: the remote refused' >&2\nexit 1\n");
    QFile::setPermissions(refusing, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (const auto& c : cases) {
        const QString name = QStringLiteral("fetch-") + QString::fromLatin1(c.name).replace(u' ', u'-');
        const QString folder = repositoryWithAStashThatCannotApply(name, c.files);
        git(folder, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                     env.root() + QStringLiteral("/remote.git")});
        git(folder, {QStringLiteral("config"), QStringLiteral("remote.origin.uploadpack"), refusing});
        const auto added = projects.addProject(folder, name);
        ASSERT_TRUE(added.has_value());
        for (const bool dark : {false, true}) {
            const std::string what = std::string(c.name) + (dark ? ", dark" : ", light");
            SCOPED_TRACE(what);
            MainWindow* window = nullptr;
            BridgeInspectorView* inspector = nullptr;
            ASSERT_NO_FATAL_FAILURE(openOnGitTab(projects, added->id, dark, c.height, window, inspector));
            BridgeInspectorModel& model = inspector->model();
            const auto quiet = [&] { return !model.isGitCommandRunning() && !model.isGitRefreshing(); };
            QWidget* fetch = nullptr;
            QWidget* repository = nullptr;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    fetch = inspector->findChild<QWidget*>(QStringLiteral("gitFetch"));
                    repository = inspector->findChild<QWidget*>(QStringLiteral("gitNavigatorRepositories"));
                    return fetch && fetch->isVisible() && repository && repository->isVisible() &&
                           model.gitSnapshot() && quiet() && window->height() == c.height;
                },
                otherProcessWait));
            const auto onScreen = [](QWidget* widget) {
                return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
            };
            // Where Fetch lies once the panel has laid out what it shows.
            QRect fetchAt;
            ASSERT_TRUE(QTest::qWaitFor([&] { return std::exchange(fetchAt, onScreen(fetch)) == fetchAt; },
                                        otherProcessWait));
            x.movePointer(fetchAt.center());
            ASSERT_TRUE(QTest::qWaitFor([&] { return fetch->underMouse(); }, otherProcessWait));
            QFile::remove(answer);
            x.clickLeftButton();
            ASSERT_TRUE(QTest::qWaitFor([&] { return model.isGitCommandRunning(); }, otherProcessWait));
            // The pointer on "Repository" where it is now, while the remote has not answered yet.
            for (int turn = 0; turn < 5; ++turn)
                QCoreApplication::processEvents();
            const QRect before = onScreen(repository);
            const QPoint spot = before.center();
            x.movePointer(spot);
            ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == spot; }, otherProcessWait));
            ASSERT_TRUE(model.isGitCommandRunning()) << "the remote answered before the pointer got there";
            write(answer, "");
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const auto feedback = model.gitCommandFeedback();
                    return feedback && quiet() &&
                           feedback->status == BridgeGitCommandFeedback::Status::failure;
                },
                otherProcessWait));
            for (int turn = 0; turn < 5; ++turn)
                QCoreApplication::processEvents();
            EXPECT_TRUE(window->grab().toImage().save(QDir::current().filePath(
                QStringLiteral("git-failed-fetch-%1-%2.png").arg(name, dark ? "dark" : "light"))));
            EXPECT_EQ(described(onScreen(repository)), described(before)) << "Repository moved";
            QWidget* banner = inspector->findChild<QWidget*>(QStringLiteral("gitFeedbackRow"));
            ASSERT_TRUE(banner);
            const bool covered = banner->isVisible() && onScreen(banner).contains(spot);
            QWidget* under = QApplication::widgetAt(spot);
            ASSERT_TRUE(under);
            EXPECT_TRUE(covered ? banner == under || banner->isAncestorOf(under) : under == repository)
                << "under the pointer: " << under->objectName().toStdString();
            x.clickLeftButton();
            const BridgeGitNavigatorMode expected =
                covered ? BridgeGitNavigatorMode::changes : BridgeGitNavigatorMode::repositories;
            EXPECT_TRUE(QTest::qWaitFor([&] { return model.selectedGitNavigatorMode() == expected; },
                                        otherProcessWait))
                << "the click went to what the banner covers";
            app.reset();
        }
    }
}

// A clean working tree whose remote does not exist, in the window as it opens: Fetch clicked, and the
// pointer on its way down to the navigator's "Repository" while git refuses at once: the switch stays where
// the pointer found it, the window's widget under the pointer is what is drawn there (the switch, or the
// red banner over it) and a click there goes to that. The banner takes its room once the pointer has left
// the panel. In the window at
// the size it opens with, where the panel scrolls, and in a taller one, where it does not; light and dark,
// pictured.
TEST_F(GitStashOnScreenTest, AFetchFromAMissingRemoteLeavesTheSwitchUnderThePointer) {
    RemoteProjectStore projects(settings, QString());
    const QString folder = env.root() + QStringLiteral("/clean");
    ASSERT_TRUE(QDir().mkpath(folder));
    git(folder, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    write(folder + QStringLiteral("/a.txt"), "base\n");
    git(folder, {QStringLiteral("add"), QStringLiteral(".")});
    git(folder, {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("base")});
    git(folder, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                 env.root() + QStringLiteral("/nonexistent/repo.git")});
    const auto added = projects.addProject(folder, QStringLiteral("clean"));
    ASSERT_TRUE(added.has_value());
    const struct {
        const char* size;
        std::optional<int> height;
        bool dark;
    } cases[] = {{"as it opens", std::nullopt, false},
                 {"as it opens", std::nullopt, true},
                 {"taller", 860, false},
                 {"taller", 860, true}};
    for (const auto& [size, height, dark] : cases) {
        SCOPED_TRACE(std::string(size) + (dark ? ", dark" : ", light"));
        projects.selectProject(added->id, QStringLiteral("test"));
        ASSERT_TRUE(ShellSettings::inspectorVisible.write(settings, true));
        ASSERT_TRUE(InspectorSettings::selectedTab.write(settings, QStringLiteral("git")));
        QApplication::setPalette(dark ? darkTestPalette() : original);
        x.movePointer(QGuiApplication::primaryScreen()->geometry().bottomRight() - QPoint(10, 10));
        app = std::make_unique<CorvaneApplication>(settings,
                                                   CorvaneApplication::Options{.underTestRunner = true});
        MainWindow* window = app->openMainWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
        if (height) {
            window->resize(1080, *height);
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->height() == *height; }, otherProcessWait));
        }
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, otherProcessWait));
        BridgeInspectorView* inspector = nullptr;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (inspector = window->content().inspector()); }, otherProcessWait));
        BridgeInspectorModel& model = inspector->model();
        const auto quiet = [&] { return !model.isGitCommandRunning() && !model.isGitRefreshing(); };
        QWidget* fetch = nullptr;
        QWidget* repository = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                fetch = inspector->findChild<QWidget*>(QStringLiteral("gitFetch"));
                repository = inspector->findChild<QWidget*>(QStringLiteral("gitNavigatorRepositories"));
                return fetch && fetch->isVisible() && repository && repository->isVisible() &&
                       model.gitSnapshot() && quiet();
            },
            otherProcessWait));
        const auto onScreen = [](QWidget* widget) {
            return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        };
        // Where both lie once the window has laid out what it shows: two readings in a row agree.
        std::pair<QRect, QRect> laidOut;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::pair now{onScreen(fetch), onScreen(repository)};
                return std::exchange(laidOut, now) == now;
            },
            otherProcessWait));
        const auto [fetchAt, before] = laidOut;
        x.movePointer(fetchAt.center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return fetch->underMouse(); }, otherProcessWait));
        ASSERT_TRUE(fetch->isEnabled());
        x.clickLeftButton();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.gitCommandFeedback().has_value(); }, otherProcessWait))
            << "Fetch did nothing";
        // Down to "Repository" as a hand moves, through where the banner comes, each step once the
        // window has seen the pointer there.
        const QPoint from = fetchAt.center();
        const QPoint spot = before.center();
        constexpr int steps = 6;
        for (int step = 1; step <= steps; ++step) {
            const QPoint at = from + (spot - from) * step / steps;
            x.movePointer(at);
            ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == at; }, otherProcessWait));
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto feedback = model.gitCommandFeedback();
                return feedback && quiet() && feedback->status == BridgeGitCommandFeedback::Status::failure;
            },
            otherProcessWait))
            << "the fetch did not fail: "
            << (model.gitCommandFeedback() ? model.gitCommandFeedback()->message.toStdString()
                                           : "no feedback")
            << (quiet() ? "" : " (still running)");
        // Seen at once, whole, with the pointer still resting on the panel: drawn over what lies below.
        QWidget* banner = inspector->findChild<QWidget*>(QStringLiteral("gitFeedbackRow"));
        ASSERT_TRUE(banner);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return banner->isVisible() && banner->hasHeightForWidth() &&
                       banner->height() >= banner->heightForWidth(banner->width());
            },
            otherProcessWait))
            << "the failure waits for the pointer: " << banner->height() << " of "
            << banner->heightForWidth(banner->width());
        EXPECT_TRUE(window->grab().toImage().save(QDir::current().filePath(
            QStringLiteral("git-failed-fetch-clean-tree-%1-%2.png")
                .arg(QString::fromLatin1(size).replace(u' ', u'-'), dark ? "dark" : "light"))));
        EXPECT_EQ(described(onScreen(repository)), described(before)) << "Repository moved";
        const bool covered = onScreen(banner).contains(spot);
        QWidget* under = QApplication::widgetAt(spot);
        ASSERT_TRUE(under);
        EXPECT_TRUE(covered ? banner == under || banner->isAncestorOf(under) : under == repository)
            << "under the pointer: " << under->objectName().toStdString();
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(spot));
        const BridgeGitNavigatorMode expected =
            covered ? BridgeGitNavigatorMode::changes : BridgeGitNavigatorMode::repositories;
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return model.selectedGitNavigatorMode() == expected; }, otherProcessWait))
            << "the click landed on " << under->objectName().toStdString();
        // The failure stays: once the pointer has left the panel, it shows whole.
        ASSERT_NO_FATAL_FAILURE(expectBannerShownOncePointerLeaves(
            *inspector, QStringLiteral("git-failed-fetch-clean-tree-%1-%2-pointer-gone.png")
                            .arg(QString::fromLatin1(size).replace(u' ', u'-'), dark ? "dark" : "light")));
        app.reset();
    }
}

// Stage chosen from a change's menu with the X server's own pointer, which then rests over the list below
// the banner's place: "Stage finished." comes, and Commit, above it, stays where it was, so that a click at
// its place is Commit's, never "New Branch with Changes"'. Nor does the row under the pointer move. The
// banner shows once the pointer has left the panel. Light and dark, pictured.
TEST_F(GitStashOnScreenTest, StagingFromTheListLeavesCommitAboveUnderThePointer) {
    RemoteProjectStore projects(settings, QString());
    const QString folder = repositoryWithAStashThatCannotApply(QStringLiteral("stage"), 3);
    const auto added = projects.addProject(folder, QStringLiteral("stage"));
    ASSERT_TRUE(added.has_value());
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        git(folder, {QStringLiteral("reset"), QStringLiteral("-q")});
        MainWindow* window = nullptr;
        BridgeInspectorView* inspector = nullptr;
        ASSERT_NO_FATAL_FAILURE(openOnGitTab(projects, added->id, dark, 860, window, inspector));
        BridgeInspectorModel& model = inspector->model();
        const auto quiet = [&] { return !model.isGitCommandRunning() && !model.isGitRefreshing(); };
        QWidget* commit = nullptr;
        QAbstractItemView* changes = nullptr;
        QModelIndex change;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                commit = inspector->findChild<QWidget*>(QStringLiteral("gitCommit"));
                changes = inspector->findChild<QAbstractItemView*>(QStringLiteral("gitChangesOutline"));
                if (!commit || !commit->isVisible() || !changes || !changes->isVisible() || !quiet() ||
                    !model.gitSnapshot() || window->height() != 860)
                    return false;
                // The first change of the first section that holds any.
                const QAbstractItemModel* rows = changes->model();
                const QModelIndex group = rows->index(0, 0);
                for (int section = 0; section < rows->rowCount(group) && !change.isValid(); ++section)
                    change = rows->index(0, 0, rows->index(section, 0, group));
                return change.isValid() && !changes->visualRect(change).isEmpty();
            },
            otherProcessWait));
        const auto onScreen = [](QWidget* widget) {
            return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        };
        const auto rowOnScreen = [&] {
            const QRect row = changes->visualRect(change);
            return QRect(changes->viewport()->mapToGlobal(row.topLeft()), row.size());
        };
        std::pair<QRect, QRect> laidOut;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::pair now{onScreen(commit), rowOnScreen()};
                return std::exchange(laidOut, now) == now;
            },
            otherProcessWait));
        const QRect commitAt = laidOut.first;
        x.movePointer(laidOut.second.center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return changes->viewport()->underMouse(); }, otherProcessWait));
        x.clickRightButton();
        QMenu* menu = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu && menu->objectName() == QStringLiteral("gitChangeMenu") && menu->isVisible();
            },
            otherProcessWait));
        auto* stage = menu->findChild<QAction*>(QStringLiteral("stage"));
        ASSERT_TRUE(stage && stage->isEnabled());
        const QPoint stageAt = menu->mapToGlobal(menu->actionGeometry(stage).center());
        x.movePointer(stageAt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->activeAction() == stage; }, otherProcessWait));
        x.clickLeftButton();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto feedback = model.gitCommandFeedback();
                return feedback && quiet() && feedback->status == BridgeGitCommandFeedback::Status::success;
            },
            otherProcessWait))
            << "Stage did not finish";
        ASSERT_TRUE(inspector->rect().contains(inspector->mapFromGlobal(QCursor::pos())))
            << "the menu's Stage lay outside the panel";
        // Whatever the banner's coming set off has come about: two readings in a row agree.
        QRect commitNow;
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::exchange(commitNow, onScreen(commit)) == commitNow; },
                                    otherProcessWait));
        EXPECT_EQ(described(commitNow), described(commitAt)) << "Commit moved";
        // The list shows every row it holds now, the staged file's section among them.
        EXPECT_TRUE(QTest::qWaitFor([&] { return changes->height() >= changes->sizeHint().height(); },
                                    otherProcessWait))
            << "rows cut off: " << changes->height() << " of " << changes->sizeHint().height();
        EXPECT_TRUE(window->grab().toImage().save(
            QDir::current().filePath(QStringLiteral("git-staged-%1.png").arg(dark ? "dark" : "light"))));
        x.movePointer(commitAt.center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == commitAt.center(); }, otherProcessWait));
        QWidget* under = QApplication::widgetAt(commitAt.center());
        ASSERT_TRUE(under);
        EXPECT_EQ(under->objectName().toStdString(), "gitCommit");
        ASSERT_NO_FATAL_FAILURE(expectBannerShownOncePointerLeaves(
            *inspector, QStringLiteral("git-staged-%1-pointer-gone.png").arg(dark ? "dark" : "light")));
        app.reset();
    }
}

// "New Branch with Changes" opened with the X server's own pointer, and a name git refuses typed with its
// keys, long enough to wrap the refusal: every wrapped text of the popover, its summary, hint and refusal,
// shows all its lines inside the popover. Light and dark, pictured.
TEST_F(GitStashOnScreenTest, ARefusedLongBranchNameShowsEveryLineOfThePopover) {
    RemoteProjectStore projects(settings, QString());
    const QString folder = repositoryWithAStashThatCannotApply(QStringLiteral("branch"), 1);
    const auto added = projects.addProject(folder, QStringLiteral("branch"));
    ASSERT_TRUE(added.has_value());
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        MainWindow* window = nullptr;
        BridgeInspectorView* inspector = nullptr;
        ASSERT_NO_FATAL_FAILURE(openOnGitTab(projects, added->id, dark, 860, window, inspector));
        BridgeInspectorModel& model = inspector->model();
        QWidget* tile = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                tile = inspector->findChild<QWidget*>(QStringLiteral("gitBranchWithChanges"));
                return tile && tile->isVisible() && tile->isEnabled() && model.gitSnapshot() &&
                       !model.isGitCommandRunning() && !model.isGitRefreshing() && window->height() == 860;
            },
            otherProcessWait));
        // Where the tile lies once the panel has laid out what it shows.
        QRect tileAt;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QRect now(tile->mapToGlobal(QPoint(0, 0)), tile->size());
                return std::exchange(tileAt, now) == now;
            },
            otherProcessWait));
        x.movePointer(tileAt.center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return tile->underMouse(); }, otherProcessWait))
            << "under the pointer: "
            << (QApplication::widgetAt(QCursor::pos())
                    ? QApplication::widgetAt(QCursor::pos())->objectName().toStdString()
                    : "nothing");
        x.clickLeftButton();
        QWidget* popover = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                popover = QApplication::activePopupWidget();
                return popover && popover->objectName() == QStringLiteral("gitBranchWithChangesPopover");
            },
            otherProcessWait));
        for (const char letter :
             QByteArray("feature/two..dots..are..refused..by..git..in..every..branch..name"))
            x.pressKeys({static_cast<unsigned long>(letter)});
        x.pressKeys({XInput::returnKey});
        auto* refusal = popover->findChild<WrappingLabel*>(QStringLiteral("gitBranchWithChangesRefusal"));
        ASSERT_TRUE(refusal);
        ASSERT_TRUE(QTest::qWaitFor([&] { return refusal->isVisible(); }, otherProcessWait));
        ASSERT_TRUE(waitUntilSteady([&] { return std::pair{popover->geometry(), refusal->geometry()}; }));
        EXPECT_TRUE(popover->grab().toImage().save(QDir::current().filePath(
            QStringLiteral("git-branch-with-changes-refused-%1.png").arg(dark ? "dark" : "light"))));
        // Every character of the refusal on a line of its own width: a long name breaks inside itself.
        const QStringList lines = refusal->visibleLines();
        ASSERT_GE(lines.size(), 2) << "the refusal does not wrap";
        EXPECT_EQ(lines.join(QString()).remove(u' '), refusal->fullText().remove(u' '));
        for (const QString& line : lines)
            EXPECT_LE(refusal->fontMetrics().horizontalAdvance(line), refusal->textArea().width())
                << line.toStdString();
        for (QLabel* label : popover->findChildren<QLabel*>()) {
            if (!label->isVisible() || !label->hasHeightForWidth())
                continue;
            SCOPED_TRACE(label->objectName().toStdString() + ": " + label->text().toStdString());
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "a line is cut";
            EXPECT_TRUE(popover->rect().contains(QRect(label->mapTo(popover, QPoint(0, 0)), label->size())))
                << "the text runs out of the popover";
        }
        x.pressKeys({XInput::escapeKey});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !QApplication::activePopupWidget(); }, otherProcessWait));
        app.reset();
    }
}

} // namespace
} // namespace corvane::test
