/*
 * Starts the whole application on files it cannot use and reads the conversation page to see what
 * the user is told. Each case prepares a path, composes store, application and window in an inner
 * block, waits for the page to be ready and for the notice, then lets the page settle before
 * taking its text. The first test covers damaged files, which are moved to a copy named in the
 * notice; the second covers a settings path that cannot be opened and has to stay in place. What
 * is on disk is compared with the page text, and the folders are removed so that the cases stay
 * independent.
 */
#include "Conversation/BridgeWebView.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Support/OnScreenLook.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"
#include "Support/WidgetWaits.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>
#include <QWebEnginePage>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {
namespace {

// The script's answer comes through a callback, so this runs the event loop until it is there.
// Without an answer in time it records a failure and returns an empty string; the test goes on,
// and later text checks then fail with that empty text.
QString pageText(BridgeWebView& view, const QString& script) {
    std::optional<QVariant> result;
    view.page()->runJavaScript(script, [&](const QVariant& value) { result = value; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, otherProcessWait))
        ADD_FAILURE() << "no answer from the page to " << script.toStdString();
    return result.value_or(QVariant()).toString();
}

// The window as the program composes it, over the settings file of the user, started on a data file it
// cannot read.
class StartupNoticeOnScreen : public IsolatedTest {
protected:
    // The tests need a real display, as they read a rendered page and save pictures of the window.
    // A skip in SetUp keeps the test body from running at all.
    void SetUp() override {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs a display (runs under Xvfb as an entry of its suite's name)";
        env.setVariable("SHELL", "/bin/false");
    }
};

TEST_F(StartupNoticeOnScreen, EveryFileSetAsideAtStartIsToldInThePageOnceNamingTheCopy) {
    struct Case {
        const char* name;
        QString path;
        QByteArray bytes;
    };
    // None of these is complete JSON: three break off inside a string or object and one has bytes
    // after its closing brace. The NUL bytes are made by count, because a QByteArray built from a
    // plain literal ends at the first NUL.
    const QList<Case> cases{
        {"truncated settings", env.settingsFile(), "{\"bridge.projectsJSON\": \"[]\", \"app.zoom"},
        {"settings with NUL bytes and garbage", env.settingsFile(),
         QByteArray("{\"a\": 1}") + QByteArray(3, '\0') + "garbage"},
        {"the stored conversation", env.dataDirectory() + "/app.bridgeConversation.json", "[{\"id\": \"x"},
        {"the project selection log", env.dataDirectory() + "/bridge.projectSelectionAudit.json", "[{\"x"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(each.path).absolutePath()));
        {
            // The block closes the file, which flushes it, before the application gets to read it.
            QFile file(each.path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(each.bytes);
        }
        QString shown;
        QStringList aside;
        {
            // The store is declared before the application that uses it, so it is destroyed after
            // it. Both are gone at the end of this block, before the folders are removed.
            JsonFileSettingsStore settings(env.settingsFile());
            CorvaneApplication app(settings, {.underTestRunner = true});
            MainWindow* window = app.openMainWindow();
            window->resize(1080, 600);
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
            auto* view = window->findChild<BridgeWebView*>(QStringLiteral("conversationView"));
            ASSERT_NE(view, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->isReady(); }, otherProcessWait));
            // The result of the wait below is dropped on purpose: if the notice never comes, the
            // count further down fails and prints what the page did show.
            const QString messages = QStringLiteral("document.getElementById('messages').innerText");
            (void)QTest::qWaitFor([&] { return pageText(*view, messages).contains(".corrupt-"); },
                                  otherProcessWait);
            // Anything told twice would come within the quiet spell.
            holdStill([&] { return pageText(*view, messages); }, std::chrono::milliseconds(500));
            shown = pageText(*view, messages);
            aside = QDir(QFileInfo(each.path).absolutePath())
                        .entryList({QFileInfo(each.path).fileName() + ".corrupt-*"});
        }
        // Has to be fatal, since the path check below reads the first entry.
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(shown.count(".corrupt-"), 1) << shown.toStdString();
        // The directory listing gives bare names, so the folder is put in front again to compare
        // with the full path in the notice.
        EXPECT_TRUE(shown.contains(QFileInfo(each.path).absolutePath() + "/" + aside[0]))
            << shown.toStdString();
        // The next case must find neither this damaged file nor its copy, or it would see more
        // than one copy or notice.
        QDir(QFileInfo(env.settingsFile()).absolutePath()).removeRecursively();
        QDir(env.dataDirectory()).removeRecursively();
    }
}

// A settings path that cannot be read at all is left as it is, so every change is refused until it can be:
// the page says so at start, once, with the path and why, instead of first at a refused change.
TEST_F(StartupNoticeOnScreen, ASettingsPathThatCannotBeReadIsToldInThePageOnceAndLeftAsItIs) {
    const QString settingsPath = env.settingsFile();
    struct Case {
        const char* name;
        std::function<bool()> make;
        QString reason;
    };
    // Each maker puts its obstacle at the settings path and returns whether that worked, so a case
    // that could not be set up fails at once instead of testing an ordinary start.
    QList<Case> cases{
        {"a folder in its place", [&] { return QDir().mkpath(settingsPath + "/inside"); },
         "not a regular file"},
        {"a pipe in its place",
         [&] { return ::mkfifo(QFile::encodeName(settingsPath).constData(), 0600) == 0; },
         "not a regular file"},
    };
    // Root reads a file of mode 000 all the same.
    if (::geteuid() != 0)
        cases.append({"a file of mode 000",
                      [&] {
                          QFile file(settingsPath);
                          // The order matters: the two bytes go in while the file is still open
                          // for writing, and only then are all permissions taken away. The content
                          // is valid JSON, so the mode alone makes the reading fail.
                          return file.open(QIODevice::WriteOnly) && file.write("{}") == 2 &&
                                 file.setPermissions(QFileDevice::Permissions());
                      },
                      "Permission denied"});
    // The %1 stays open here and is filled with each case's own reason when the page text is
    // compared.
    const QString expected = "The settings file " + settingsPath +
                             " cannot be read (%1), so Corvane started with its default settings (projects "
                             "included). The file is left as it is, and no setting is saved until it can be "
                             "read.";
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        QDir(QFileInfo(settingsPath).absolutePath()).removeRecursively();
        // The parent folder has to be there first, as neither mkfifo nor opening a file creates
        // it.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsPath).absolutePath()));
        ASSERT_TRUE(each.make());
        QString shown;
        {
            JsonFileSettingsStore settings(settingsPath);
            CorvaneApplication app(settings, {.underTestRunner = true});
            MainWindow* window = app.openMainWindow();
            window->resize(1080, 600);
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
            auto* view = window->findChild<BridgeWebView*>(QStringLiteral("conversationView"));
            ASSERT_NE(view, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->isReady(); }, otherProcessWait));
            const QString messages = QStringLiteral("document.getElementById('messages').innerText");
            (void)QTest::qWaitFor([&] { return pageText(*view, messages).contains("cannot be read"); },
                                  otherProcessWait);
            // Anything told twice would come within the quiet spell.
            holdStill([&] { return pageText(*view, messages); }, std::chrono::milliseconds(500));
            shown = pageText(*view, messages);
            // The pictures are taken for the first case only, recognised by its address in the
            // list.
            if (&each == &cases.front()) {
                const QPalette original = QApplication::palette();
                for (const bool dark : {false, true}) {
                    QApplication::setPalette(dark ? darkTestPalette() : original);
                    // The page takes up a new palette with a delay, so the theme must have
                    // arrived, and the window must have stopped changing, before the picture is
                    // taken.
                    ASSERT_TRUE(QTest::qWaitFor(
                        [&] {
                            return pageText(*view, "document.documentElement.dataset.theme") ==
                                   (dark ? "dark" : "light");
                        },
                        otherProcessWait));
                    ASSERT_TRUE(waitForSteadyLook(window, std::chrono::milliseconds(150)));
                    ASSERT_TRUE(window->grab().save(
                        QStringLiteral("startup-settings-unreadable-%1.png").arg(dark ? "dark" : "light")));
                }
                // The palette belongs to the whole process and would otherwise carry over into the
                // cases that follow.
                QApplication::setPalette(original);
            }
        }
        EXPECT_EQ(shown.count("cannot be read"), 1) << shown.toStdString();
        EXPECT_TRUE(shown.contains(expected.arg(each.reason))) << shown.toStdString();
        EXPECT_TRUE(QFileInfo::exists(settingsPath)) << "the path is left as it was";
        // The filter takes in folders too, so a folder that had been moved aside would be found as
        // well.
        EXPECT_TRUE(QDir(QFileInfo(settingsPath).absolutePath())
                        .entryList({"settings.json.corrupt-*"}, QDir::AllEntries)
                        .isEmpty());
        QDir(QFileInfo(settingsPath).absolutePath()).removeRecursively();
        QDir(env.dataDirectory()).removeRecursively();
    }
}

} // namespace
} // namespace corvane::test
