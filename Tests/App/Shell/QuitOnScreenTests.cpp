#include "BuildDataCleanup/BuildDataCleanupSheet.h"
#include "Conversation/BridgeConversationController.h"
#include "CustomProviders/CustomProviderStore.h"
#include "Diff/FileEditorPopover.h"
#include "Inspector/BridgeInspectorView.h"
#include "Inspector/InspectorPreviewHost.h"
#include "Inspector/InspectorSettings.h"
#include "Platform/AppPaths.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Platform/SignalForwarding.h"
#include "Process/BridgeTerminalSession.h"
#include "Projects/RemoteProject.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/CustomScriptTerminalLaunchRequest.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/TelegramFront/UpdateCursorFile.h"
#include "Runtime/WindowFront/WindowFront.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Shell/ShellSettings.h"
#include "Shell/WindowActions.h"
#include "Sidebar/BridgeSidebarView.h"
#include "Sidebar/SidebarContextSection.h"
#include "Support/AwaitTask.h"
#include "Support/ClaudeAsksFirst.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/FakeMessagesServer.h"
#include "Support/InstalledAgents.h"
#include "Support/ProcessGroups.h"
#include "Support/ScriptedCodexAgent.h"
#include "Support/TestEnvironment.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"
#include "Support/XInput.h"
#include "Terminal/BridgeTerminalController.h"
#include "Vocabulary/VocabularySettings.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <unistd.h>

namespace corvane::test {
namespace {

// ---- The states a user leaves the window in, and how it is quit

enum class Quit { controlQ, closeButton, sigterm };

const char* quitName(Quit quit) {
    switch (quit) {
    case Quit::controlQ:
        return "Ctrl+Q";
    case Quit::closeButton:
        return "the close button";
    case Quit::sigterm:
        return "SIGTERM";
    }
    return "";
}

// The program's processes whose parent is `pid` and whose command name is `name`.
int childrenNamed(qint64 pid, const QByteArray& name) {
    const QList<ProcessStatus> table = processTable();
    return int(std::count_if(table.cbegin(), table.cend(), [&](const ProcessStatus& process) {
        return process.name == name && process.parent == pid;
    }));
}

// Whether the program's main window is mapped on the X server, waited for: keys pressed before go nowhere.
bool mainWindowViewable(const XInput& x) {
    return QTest::qWaitFor(
        [&] {
            const auto window = x.findWindow("Corvane");
            return window && x.isViewable(*window);
        },
        otherProcessWait);
}

class QuitOnScreenTest : public IsolatedTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs a display (runs under Xvfb as ShellOnScreen)";
        project = env.root() + QStringLiteral("/Alpha");
        ASSERT_TRUE(QDir().mkpath(project));
        QFile file(project + QStringLiteral("/notes.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("first line\r\nsecond line\r\n");
        file.close();
        ASSERT_EQ(QProcess::execute(QStringLiteral("git"), {"-C", project, "init", "-q"}), 0);
        // A git that takes its time, so that a quit finds one running.
        const QString bin = env.root() + QStringLiteral("/bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        QFile git(bin + QStringLiteral("/git"));
        ASSERT_TRUE(git.open(QIODevice::WriteOnly));
        git.write("#!/bin/sh\nsleep 0.3\nexec /usr/bin/git \"$@\"\n");
        git.close();
        git.setPermissions(git.permissions() | QFileDevice::ExeOwner);
        env.setVariable("PATH", (bin + QLatin1Char(':')).toUtf8() + qgetenv("PATH"));
        env.setVariable("QT_QPA_PLATFORM", "xcb");
        env.setVariable("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.setVariable("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    }

    // The settings the program starts with: the project chosen and the inspector on `tab`.
    void writeSettings(const QString& tab) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(env.settingsFile()).absolutePath()));
        // A row's fake is a new bot whose update ids start again: no position of an earlier row's is kept.
        QFile::remove(UpdateCursorFile::path());
        JsonFileSettingsStore settings(env.settingsFile());
        RemoteProjectStore projects(settings, QString());
        const auto added = projects.addProject(project, QStringLiteral("Alpha"));
        ASSERT_TRUE(added.has_value());
        projects.selectProject(added->id, QStringLiteral("test"));
        ASSERT_TRUE(ShellSettings::inspectorVisible.write(settings, true));
        ASSERT_TRUE(InspectorSettings::selectedTab.write(settings, tab));
    }

    // Waits for the program to end on its own; on a time-out it is killed and the test fails. The end
    // takes down the web engine's renderer, git and the shell too: 3-8 s beside two builds, and more than
    // the usual ceiling when the machine also runs the rest of the suite.
    void expectCleanEnd(QProcess& program, const std::string& what) {
        const bool ended = program.waitForFinished(3 * otherProcessWait);
        if (!ended) {
            program.kill();
            program.waitForFinished(otherProcessWait);
        }
        const QByteArray errors = program.readAllStandardError();
        EXPECT_TRUE(ended) << what << " did not end the program";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << what << "\n" << errors.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << what << "\n" << errors.toStdString();
    }

    // Quits the program in `window` (the first named "Corvane" where none is given) the way `quit` says.
    static void quitBy(Quit quit, XInput& x, QProcess& program, std::optional<unsigned long> window = {}) {
        switch (quit) {
        case Quit::controlQ:
            x.pressControlQ(window ? window : x.findWindow("Corvane"));
            break;
        case Quit::closeButton:
            x.requestClose(window ? *window : *x.findWindow("Corvane"));
            break;
        case Quit::sigterm:
            ::kill(pid_t(program.processId()), SIGTERM);
            break;
        }
    }

    // Commits made by the tests carry a name and an address of their own.
    void setGitIdentity() {
        for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
            env.setVariable(name, "Tester");
        for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
            env.setVariable(name, "tester@example.invalid");
    }

    // The real git in the project, its standard output.
    std::string git(const QStringList& arguments) const {
        QProcess process;
        process.start(QStringLiteral("/usr/bin/git"), QStringList{QStringLiteral("-C"), project} + arguments);
        process.waitForFinished(otherProcessWait);
        return QString::fromUtf8(process.readAllStandardOutput()).toStdString();
    }

    // The project's git hook `name`, doing `script`.
    void writeHook(const QString& name, const QByteArray& script) {
        QFile hook(project + QStringLiteral("/.git/hooks/") + name);
        ASSERT_TRUE(hook.open(QIODevice::WriteOnly | QIODevice::Truncate));
        hook.write(script);
        hook.close();
        hook.setPermissions(hook.permissions() | QFileDevice::ExeOwner);
    }

    QString project;
};

// The reported crash and its siblings, from outside: the real program with a shell in the terminal tab or
// git running in the git tab, ended each way a user ends it.
TEST_F(QuitOnScreenTest, TheProgramEndsCleanlyWithAShellOrARunningGitHoweverItIsQuit) {
    XInput x;
    ASSERT_TRUE(x.isReady()) << "no X display or XTest";
    for (const QString& tab : {QStringLiteral("terminal"), QStringLiteral("git")}) {
        for (const Quit quit : {Quit::controlQ, Quit::closeButton, Quit::sigterm}) {
            const std::string what = tab.toStdString() + " tab, " + quitName(quit);
            QFile::remove(env.settingsFile());
            writeSettings(tab);
            QProcess program;
            program.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
            program.setStandardInputFile(QProcess::nullDevice());
            program.start(builtProgramPath(QStringLiteral("Corvane")), {});
            ASSERT_TRUE(program.waitForStarted(otherProcessWait));
            std::optional<unsigned long> window;
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return (window = x.findWindow("Corvane")).has_value(); }, 60'000))
                << what;
            if (tab == QLatin1String("terminal")) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return childrenNamed(program.processId(), "zsh") > 0; },
                                            otherProcessWait))
                    << what << ": no shell started";
            } else {
                // The git tab's refresh runs the slow git; the quit comes while it does.
                ASSERT_TRUE(QTest::qWaitFor([&] { return childrenNamed(program.processId(), "git") > 0; },
                                            otherProcessWait))
                    << what << ": no git started";
            }
            quitBy(quit, x, program, window);
            expectCleanEnd(program, what);
        }
    }
}

// ---- A chat run at work when the window is quit

// What a run started from the chat is doing when the window is quit, and how slow the Bot API is then.
struct ChatQuit {
    const char* name;
    Quit quit;
    // agentAsks: the agent is the real Claude Code, whose approval of a command waits in the chat.
    enum class Moment { agentAtWork, firstMessageOnItsWay, answered, agentAsks } moment;
    // The Bot API's deletions answer this late (0: at once).
    std::chrono::milliseconds slowDeletion{0};
    // The Bot API never answers a deletion: the program ends all the same, a few seconds after a quit
    // that the Bot API answers (the table's first row), and the live message stays where it is.
    bool deletionsHeld = false;
};

const ChatQuit chatQuits[] = {
    {"Ctrl+Q while the agent works", Quit::controlQ, ChatQuit::Moment::agentAtWork},
    {"the close button while the agent works", Quit::closeButton, ChatQuit::Moment::agentAtWork},
    {"SIGTERM while the agent works", Quit::sigterm, ChatQuit::Moment::agentAtWork},
    {"Ctrl+Q while the run's first message is on its way", Quit::controlQ,
     ChatQuit::Moment::firstMessageOnItsWay},
    {"the close button while the agent works, deletions slow", Quit::closeButton,
     ChatQuit::Moment::agentAtWork, std::chrono::milliseconds(1500)},
    {"SIGTERM right after the answer, deletions slow", Quit::sigterm, ChatQuit::Moment::answered,
     std::chrono::milliseconds(1500)},
    {"Ctrl+Q right after the answer, deletions slow", Quit::controlQ, ChatQuit::Moment::answered,
     std::chrono::milliseconds(1500)},
    {"Ctrl+Q while the agent works, deletions never answered", Quit::controlQ, ChatQuit::Moment::agentAtWork,
     std::chrono::milliseconds(0), true},
    {"Ctrl+Q while Claude asks", Quit::controlQ, ChatQuit::Moment::agentAsks},
    {"the close button while Claude asks", Quit::closeButton, ChatQuit::Moment::agentAsks},
    {"SIGTERM while Claude asks", Quit::sigterm, ChatQuit::Moment::agentAsks},
};

// The window quit while a run it started from the chat works: the program ends with status 0 once the chat
// keeps no live message of the run ("..." or the agent at work), waiting a few seconds at most for the Bot
// API, and what the run answered before the quit is in the chat once.
class QuitChatOnScreenTest : public QuitOnScreenTest {
protected:
    void quitAtRows(std::initializer_list<int> rows);
};

// The table in two tests, each far inside a test's time on a busy display; each starts with the first
// row, the reference of the held one.
TEST_F(QuitChatOnScreenTest, QuittingWhileAChatRunWorksLeavesNoLiveMessageInTheChat) {
    quitAtRows({0, 1, 2, 3, 4});
}

TEST_F(QuitChatOnScreenTest, QuittingAfterTheAnswerOrWithDeletionsHeldLeavesNoLiveMessageInTheChat) {
    quitAtRows({0, 5, 6, 7});
}

// The question ends with its run before the program goes, which the chat is told.
TEST_F(QuitChatOnScreenTest, QuittingWhileTheAgentAsksEndsTheQuestionAndTheProgram) {
    quitAtRows({8, 9, 10});
}

void QuitChatOnScreenTest::quitAtRows(std::initializer_list<int> rows) {
    XInput x;
    ASSERT_TRUE(x.isReady()) << "no X display or XTest";
    const qint64 chatID = 4242;
    const qint64 owner = 99;
    const QString chat = QString::number(chatID);
    const QString answer = QStringLiteral("The loader reads the new key now.");
    const auto showsWork = [](const QString& text) {
        return text == "..." || text.endsWith(QLatin1String(" is working..."));
    };
    // How long the first row's program took from the quit to its end: the reference of the held row.
    std::optional<std::chrono::milliseconds> promptEnd;
    for (const int row : rows) {
        const ChatQuit& each = chatQuits[row];
        const std::string what = each.name;
        FakeBotAPIServer server;
        ASSERT_TRUE(server.listen());
        env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
        const auto shown = [&] {
            QStringList texts;
            for (const auto& message : server.chatMessages(chat))
                texts << message.text;
            return texts;
        };
        const auto listed = [&] {
            QStringList requests;
            for (const FakeBotRequest& request : server.requests())
                if (request.method != QLatin1String("getUpdates"))
                    requests << request.method + QLatin1Char(' ') +
                                    request.json.value("text").toString().left(40);
            return ("\nchat: " + shown().join(" | ") + "\nrequests: " + requests.join(" | ")).toStdString();
        };
        const QString agent = env.root() + QStringLiteral("/agent");
        const bool answers = each.moment == ChatQuit::Moment::answered;
        ASSERT_TRUE(writeScriptedCodexAgent(agent, {codexTurnStart(), answers ? "sleep 1" : "sleep 60",
                                                    codexAgentMessage("m1", answer), codexTurnEnd()}));
        QFile::remove(env.settingsFile());
        writeSettings(QStringLiteral("git"));
        {
            CustomProviderProbeResult probe;
            probe.detectedPreset = CustomProviderPreset::printPositional;
            CustomProviderStore providers;
            const auto mine = awaitTask(providers.add("Mine", agent, probe)).value();
            ASSERT_TRUE(mine);
            JsonFileSettingsStore settings(env.settingsFile());
            for (const auto& written :
                 {VocabularySettings::selectedCustomProviderID.write(settings, canonicalUuidString(mine->id)),
                  VocabularySettings::telegramBotToken.write(settings, server.token()),
                  VocabularySettings::telegramChatID.write(settings, chat),
                  VocabularySettings::telegramAllowedUserID.write(settings, QString::number(owner)),
                  VocabularySettings::telegramLastUpdateID.write(settings, 1)})
                ASSERT_TRUE(written) << what;
        }
        const bool asks = each.moment == ChatQuit::Moment::agentAsks;
        FakeMessagesServer model;
        if (asks) {
            const ClaudeAsksFirst claude = selectClaudeAskingFirst(env, model);
            if (claude.skipped)
                GTEST_SKIP() << *claude.skipped;
            ASSERT_TRUE(claude.written) << what;
        }
        if (each.slowDeletion.count() > 0)
            server.slowDown({"deleteMessage", {}, -1}, each.slowDeletion);
        if (each.deletionsHeld)
            server.holdAnswers("deleteMessage");
        const auto isFirstMessage = [](const FakeBotRequest& request) {
            return request.json.value("text").toString() == QLatin1String("...");
        };
        if (each.moment == ChatQuit::Moment::firstMessageOnItsWay)
            server.slowDown({"sendMessage", isFirstMessage}, std::chrono::milliseconds(2000));

        QProcess program;
        program.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        program.setStandardInputFile(QProcess::nullDevice());
        program.start(builtProgramPath(QStringLiteral("Corvane")), {QStringLiteral("--start-bridge")});
        ASSERT_TRUE(program.waitForStarted(otherProcessWait));
        std::optional<unsigned long> window;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (window = x.findWindow("Corvane")).has_value(); }, 60'000))
            << what;
        ASSERT_TRUE(server.waitForRequests("getUpdates")) << what;
        server.queueUpdate(FakeBotAPIServer::messageUpdate(chatID, "please look at the loader", owner));
        bool reached = false;
        switch (each.moment) {
        case ChatQuit::Moment::agentAtWork:
            reached = QTest::qWaitFor(
                [&] {
                    const QStringList texts = shown();
                    return std::any_of(texts.begin(), texts.end(), [](const QString& text) {
                        return text.endsWith(QLatin1String(" is working..."));
                    });
                },
                otherProcessWait);
            break;
        case ChatQuit::Moment::firstMessageOnItsWay:
            reached = QTest::qWaitFor(
                [&] {
                    const auto sent = server.requests("sendMessage");
                    return std::any_of(sent.begin(), sent.end(), isFirstMessage);
                },
                otherProcessWait);
            break;
        case ChatQuit::Moment::answered:
            // The run has ended: its live message is on its way out, the answer goes after it.
            reached = server.waitForRequests("deleteMessage");
            break;
        case ChatQuit::Moment::agentAsks:
            // Claude's start alone can take half a minute beside a busy suite.
            reached = QTest::qWaitFor(
                [&] {
                    const QStringList texts = shown();
                    return std::any_of(texts.begin(), texts.end(), [](const QString& text) {
                        return text.contains(QLatin1String("Claude wants to use Bash."));
                    });
                },
                4 * otherProcessWait);
            break;
        }
        ASSERT_TRUE(reached) << what << listed();

        QElapsedTimer quitting;
        quitting.start();
        quitBy(each.quit, x, program, window);
        // The program ends while the Bot API it waits for answers.
        const bool ended =
            QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 3 * otherProcessWait);
        const std::chrono::milliseconds took(quitting.elapsed());
        if (!ended) {
            program.kill();
            program.waitForFinished(otherProcessWait);
        }
        EXPECT_TRUE(ended) << what << " did not end the program";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << what;
        EXPECT_EQ(program.exitCode(), 0) << what;
        if (each.deletionsHeld) {
            // Far less than the Bot API client's own minute, after which an unbounded wait would end too.
            ASSERT_TRUE(promptEnd) << "the table's first row is the reference";
            EXPECT_LT(took, *promptEnd + std::chrono::seconds(20)) << what;
            continue;
        }
        if (!promptEnd)
            promptEnd = took;
        const QStringList texts = shown();
        EXPECT_FALSE(std::any_of(texts.begin(), texts.end(), showsWork)) << what << listed();
        EXPECT_EQ(texts.count(answer), answers ? 1 : 0) << what << listed();
        if (asks) {
            EXPECT_EQ(texts.count(QStringLiteral("Claude run cancelled.")), 1) << what << listed();
        }
    }
}

// ---- States reached by clicking in the window

// A state of the window, reached by the child program below after its start, and the inspector's tab at
// the start. Ctrl+Q quits from each of them, popups, sheets and open questions included, as SIGTERM does.
struct WindowState {
    const char* name;
    const char* tab;
};

const WindowState windowStates[] = {
    {"gitCommand", "git"}, {"preview", "files"}, {"unsavedEdits", "files"}, {"script", "terminal"},
    {"sheet", "files"},    {"popup", "files"},   {"confirmation", "git"},   {"deleteQuestion", "files"},
};

// Puts the window into `state` the way a user would; false when it could not be reached.
bool enterState(MainWindow& window, const QString& state, const QString& project) {
    ContentView& content = window.content();
    const auto inspectorShown = [&] {
        return QTest::qWaitFor([&] { return content.inspector() && content.inspector()->isVisible(); },
                               otherProcessWait);
    };
    if (state == QLatin1String("script")) {
        // After the project's shell: the tabs are set up anew when the project arrives.
        const auto shellRunning = [&] {
            const auto tab = content.terminalController().selectedTab();
            return tab && tab->session->isRunning();
        };
        if (!inspectorShown() || !QTest::qWaitFor(shellRunning, otherProcessWait))
            return false;
        emit content.runtime().windowFront().customScriptTerminalLaunchRequested(
            {QUuid::createUuid(), QStringLiteral("Build"), QStringLiteral("sleep 60"), project});
        return QTest::qWaitFor(
            [&] {
                const auto tab = content.terminalController().selectedTab();
                return tab && tab->title == QLatin1String("Build") && tab->session->isRunning();
            },
            otherProcessWait);
    }
    if (state == QLatin1String("gitCommand") || state == QLatin1String("confirmation")) {
        if (!inspectorShown())
            return false;
        BridgeInspectorModel& model = content.inspector()->model();
        if (!QTest::qWaitFor([&] { return model.gitSnapshot().has_value(); }, 30'000))
            return false;
        if (state == QLatin1String("gitCommand")) {
            model.runGitCommand(GitOp::Fetch{}, QStringLiteral("Fetch"));
            return model.isGitCommandRunning();
        }
        // The question spins its own loop: it is asked from the event loop, as a click would.
        QTimer::singleShot(0, &model,
                           [&model] { model.abortGitOperation(BridgeGitRepositoryOperationState::merging); });
        // Its own loop would hold a wait here until it is answered: whether it came up is read from
        // inside that loop, when the program says it is ready.
        return true;
    }
    if (state == QLatin1String("gitCommit")) {
        // What the test staged, committed as a user commits it from the git tab.
        if (!inspectorShown())
            return false;
        BridgeInspectorModel& model = content.inspector()->model();
        if (!QTest::qWaitFor(
                [&] { return model.gitSnapshot() && model.gitSnapshot()->stagedFileCount() > 0; }, 30'000))
            return false;
        model.commitGitChanges(QStringLiteral("Hooked commit"));
        return model.isGitCommandRunning();
    }
    if (state == QLatin1String("gitMergeInto")) {
        // "Merge Current Branch into This" on the branch "target", agreed to as a user agrees.
        if (!inspectorShown())
            return false;
        BridgeInspectorModel& model = content.inspector()->model();
        const auto target = [&]() -> std::optional<BridgeGitBranch> {
            if (!model.gitSnapshot())
                return std::nullopt;
            for (const BridgeGitBranch& branch : model.gitSnapshot()->branches)
                if (branch.kind == BridgeGitBranchKind::local && branch.name == QLatin1String("target"))
                    return branch;
            return std::nullopt;
        };
        if (!QTest::qWaitFor([&] { return target().has_value(); }, 30'000))
            return false;
        QTimer agree;
        QObject::connect(&agree, &QTimer::timeout, [] {
            if (QWidget* question = QApplication::activeModalWidget())
                if (auto* button = question->findChild<QAbstractButton*>(QStringLiteral("confirmButton")))
                    button->click();
        });
        agree.start(100);
        model.mergeCurrentGitBranch(*target());
        return model.isGitCommandRunning();
    }
    if (state == QLatin1String("preview")) {
        if (!inspectorShown())
            return false;
        BridgeInspectorModel& model = content.inspector()->model();
        if (!QTest::qWaitFor([&] { return !model.fileItems().isEmpty(); }, 30'000))
            return false;
        model.setPreviewItem(model.fileItems().first());
        auto* host = content.inspector()->findChild<InspectorPreviewHost*>();
        if (!QTest::qWaitFor([&] { return host->filePreview() && host->filePreview()->isVisible(); },
                             otherProcessWait))
            return false;
        // A text file opens in the editor, so this is the file editor's state too.
        return QTest::qWaitFor([&] { return host->filePreview()->findChild<QPlainTextEdit*>() != nullptr; },
                               otherProcessWait);
    }
    if (state == QLatin1String("unsavedEdits")) {
        if (!enterState(window, QStringLiteral("preview"), project))
            return false;
        FileEditorPopover* editor = content.inspector()->findChild<InspectorPreviewHost*>()->filePreview();
        auto* text = editor->findChild<QPlainTextEdit*>();
        text->moveCursor(QTextCursor::End);
        text->insertPlainText(QStringLiteral("typed line\n"));
        return QTest::qWaitFor([&] { return editor->isDirty(); }, otherProcessWait);
    }
    if (state == QLatin1String("unsavedRows")) {
        // The data folder's small file system fills up, then a message is sent: its row cannot be saved.
        QFile filler(qEnvironmentVariable("CORVANE_QUIT_FILL") + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(64 * 1024, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        content.actions().send(QStringLiteral("a message that finds the disk full"), std::nullopt,
                               std::nullopt);
        return QTest::qWaitFor([&] { return content.conversation().unsavedRows().has_value(); },
                               otherProcessWait);
    }
    if (state == QLatin1String("sheet")) {
        QTest::mouseClick(window.findChild<QToolButton*>(QStringLiteral("buildDataCleanupButton")),
                          Qt::LeftButton);
        return QTest::qWaitFor([&] { return window.findChild<BuildDataCleanupSheet*>() != nullptr; },
                               otherProcessWait);
    }
    if (state == QLatin1String("popup")) {
        QTest::mouseClick(window.findChild<QAbstractButton*>(QStringLiteral("workProfileButton")),
                          Qt::LeftButton);
        return QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, otherProcessWait);
    }
    if (state == QLatin1String("deleteQuestion")) {
        QTimer::singleShot(0, &window, [&window] {
            QTest::mouseClick(window.findChild<QToolButton*>(QStringLiteral("projectDeleteButton")),
                              Qt::LeftButton);
        });
        // Its own loop would hold a wait here until it is answered: whether it came up is read from
        // inside that loop, when the program says it is ready.
        return true;
    }
    return false;
}

// The desktop program's own composition (as its main builds it: the application, the windows, SIGTERM
// forwarded to Quit) in a child process, left in a state and then quit. Not listed by CTest.
TEST(QuitChildWriter, RunsTheWindowFromAState) {
    const QString state = qEnvironmentVariable("CORVANE_QUIT_STATE");
    int status = 0;
    {
        JsonFileSettingsStore settings(settingsFilePath());
        CorvaneApplication corvane(settings, {.underTestRunner = true});
        forwardSignalsToEventLoop(qApp, {SIGINT, SIGTERM}, [&corvane](int) { corvane.terminate(); });
        MainWindow* window = corvane.openMainWindow();
        window->show();
        const bool exposed = QTest::qWaitForWindowExposed(window, otherProcessWait);
        QApplication::setActiveWindow(window);
        // A state not reached says so; the program still ends as it would.
        const bool reached =
            exposed && enterState(*window, state, qEnvironmentVariable("CORVANE_QUIT_PROJECT"));
        // A state that asks is ready once its question holds the keyboard, where the X server's keys go.
        const bool asks = state == QLatin1String("confirmation") || state == QLatin1String("deleteQuestion");
        QElapsedTimer settling;
        settling.start();
        QTimer readiness;
        QObject::connect(&readiness, &QTimer::timeout, [&] {
            QWidget* question = QApplication::activeModalWidget();
            const bool asking = !asks || (question && QApplication::activeWindow() == question);
            if (settling.elapsed() < 300 || (reached && !asking && settling.elapsed() < otherProcessWait))
                return;
            readiness.stop();
            std::fputs(reached && asking ? "ready\n" : "unreached\n", stdout);
            std::fflush(stdout);
        });
        readiness.start(50);
        // Whether unsaved edits are asked about on the way out: the question is answered with Save, as a
        // user would who wants to keep them.
        QTimer saveAnswerer;
        if (state == QLatin1String("unsavedEdits") && qEnvironmentVariableIsEmpty("CORVANE_QUIT_ANSWERS")) {
            QObject::connect(&saveAnswerer, &QTimer::timeout, [] {
                QWidget* question = QApplication::activeModalWidget();
                if (!question || question->objectName() != QLatin1String("unsavedChangesAlert"))
                    return;
                std::fputs("asked\n", stdout);
                std::fflush(stdout);
                QTest::mouseClick(question->findChild<QAbstractButton*>(QStringLiteral("alertSaveButton")),
                                  Qt::LeftButton);
            });
            saveAnswerer.start(100);
        }
        // Every question the program asks is told with what is on screen meanwhile, and so is what is left
        // once it is answered. Each is answered with the next of the listed answers: a button clicked
        // here, or "key" for the keys the test presses through the X server.
        QStringList answers = qEnvironmentVariable("CORVANE_QUIT_ANSWERS").split(u',', Qt::SkipEmptyParts);
        QTimer reporter;
        QPointer<QWidget> asking;
        bool asked = false;
        const auto screenState = [&corvane] {
            int windows = 0;
            bool editorShown = false, typedKept = false;
            for (MainWindow* each : corvane.mainWindows()) {
                windows += each->isVisible() ? 1 : 0;
                BridgeInspectorView* inspector = each->content().inspector();
                auto* host = inspector ? inspector->findChild<InspectorPreviewHost*>() : nullptr;
                if (FileEditorPopover* editor = host ? host->filePreview() : nullptr) {
                    editorShown = editor->window()->isVisible();
                    typedKept =
                        editor->isDirty() && editor->documentText().contains(QStringLiteral("typed line"));
                }
            }
            return QStringLiteral("windows=%1 editor=%2 typed=%3")
                .arg(windows)
                .arg(int(editorShown))
                .arg(int(typedKept));
        };
        // The menu opened by its key, told with its highlighted entry each time that changes: the test
        // presses the next key once the menu has taken the last.
        std::optional<QString> menuShown;
        if (!answers.isEmpty()) {
            QObject::connect(&reporter, &QTimer::timeout, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                const std::optional<QString> highlighted =
                    menu ? std::optional(menu->activeAction() ? menu->activeAction()->text() : QString())
                         : std::nullopt;
                if (highlighted && highlighted != menuShown) {
                    std::fprintf(stdout, "menu %s\n", qPrintable(*highlighted));
                    std::fflush(stdout);
                }
                menuShown = highlighted;
                QWidget* question = QApplication::activeModalWidget();
                // A question answered by keys is told once it holds the keyboard, where the X server's
                // keys go.
                const bool byKeys = answers.isEmpty() || answers.first() == QLatin1String("key");
                if (question && question != asking && question->isVisible() &&
                    (!byKeys || QApplication::activeWindow() == question)) {
                    asking = question;
                    asked = true;
                    auto* message = question->findChild<QLabel*>(QStringLiteral("questionMessage"));
                    std::fprintf(stdout, "question %s %s message=%s\n", qPrintable(question->objectName()),
                                 qPrintable(screenState()), message ? qPrintable(message->text()) : "");
                    std::fflush(stdout);
                    QTimer::singleShot(150, question, [question] {
                        question->screen()->grabWindow(0).save(
                            QStringLiteral("quit-%1.png").arg(question->objectName()));
                    });
                    const QString answer = answers.isEmpty() ? QStringLiteral("key") : answers.takeFirst();
                    if (answer != QLatin1String("key"))
                        QTimer::singleShot(200, question, [question, answer] {
                            QTest::mouseClick(question->findChild<QAbstractButton*>(answer), Qt::LeftButton);
                        });
                } else if (!question && asked) {
                    asked = false;
                    std::fprintf(stdout, "settled %s\n", qPrintable(screenState()));
                    std::fflush(stdout);
                }
            });
            reporter.start(100);
        }
        status = QApplication::exec();
    }
    std::fflush(stdout);
    ::_exit(status);
}

// The child program left in a state of the table, then quit the way `quit` says ("key": Ctrl+Q through
// the X server; "sigterm"): it ends cleanly each time. Each way and state is a test of its own, inside a
// test's time on a busy machine; the two ways run as entries of their own.
class QuitFromAState : public QuitOnScreenTest, public testing::WithParamInterface<WindowState> {
protected:
    void quitFromState(const QString& quit);
};

class QuitKeyStatesOnScreenTest : public QuitFromAState {};
class QuitSignalStatesOnScreenTest : public QuitFromAState {};

TEST_P(QuitKeyStatesOnScreenTest, TheWindowLeftInItEndsCleanlyByTheQuitKey) {
    quitFromState(QStringLiteral("key"));
}

TEST_P(QuitSignalStatesOnScreenTest, TheWindowLeftInItEndsCleanlyByASignal) {
    quitFromState(QStringLiteral("sigterm"));
}

void PrintTo(const WindowState& state, std::ostream* out) {
    *out << state.name;
}

std::string stateName(const testing::TestParamInfo<WindowState>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(States, QuitKeyStatesOnScreenTest, testing::ValuesIn(windowStates), stateName);
INSTANTIATE_TEST_SUITE_P(States, QuitSignalStatesOnScreenTest, testing::ValuesIn(windowStates), stateName);

void QuitFromAState::quitFromState(const QString& quit) {
    XInput x;
    ASSERT_TRUE(x.isReady()) << "no X display or XTest";
    const WindowState& state = GetParam();
    const std::string what = std::string(state.name) + ", " + quit.toStdString();
    QFile::remove(env.settingsFile());
    writeSettings(QString::fromLatin1(state.tab));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("CORVANE_QUIT_STATE", state.name);
    environment.insert("CORVANE_QUIT_PROJECT", project);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setStandardInputFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=QuitChildWriter.RunsTheWindowFromAState")});
    ASSERT_TRUE(child.waitForStarted(otherProcessWait));
    QByteArray output;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output += child.readAllStandardOutput();
            return output.contains("ready\n") || output.contains("unreached\n") ||
                   child.state() != QProcess::Running;
        },
        90'000))
        << what;
    EXPECT_FALSE(output.contains("unreached")) << what << ": the state was not reached";
    EXPECT_TRUE(mainWindowViewable(x)) << what;
    if (quit == QLatin1String("sigterm"))
        ::kill(pid_t(child.processId()), SIGTERM);
    else
        x.pressControlQ();
    expectCleanEnd(child, what);
    if (QLatin1String(state.name) == QLatin1String("unsavedEdits")) {
        output += child.readAllStandardOutput();
        QFile notes(project + QStringLiteral("/notes.txt"));
        ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
        const bool saved = notes.readAll().contains("typed line");
        // A quit the user asked for asks about the edits and keeps them; a SIGTERM has nobody to ask
        // and leaves the file as it was on disk.
        const bool interactive = quit == QLatin1String("key");
        EXPECT_EQ(output.contains("asked"), interactive) << what << ": " << output.toStdString();
        EXPECT_EQ(saved, interactive) << what;
        notes.close();
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly | QIODevice::Truncate));
        notes.write("first line\r\nsecond line\r\n");
    }
}

// ---- What a quit would lose, asked about first

// The child program of the table above, left in `state`, answering each question with the next of
// `answers`; its reports are read as they come.
class QuestionedChild {
public:
    QuestionedChild(const QString& state, const QString& project, const QString& answers,
                    const QProcessEnvironment& extra = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("CORVANE_QUIT_STATE", state);
        environment.insert("CORVANE_QUIT_PROJECT", project);
        environment.insert("CORVANE_QUIT_ANSWERS", answers);
        for (const QString& key : extra.keys())
            environment.insert(key, extra.value(key));
        process.setProcessEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=QuitChildWriter.RunsTheWindowFromAState")});
    }
    ~QuestionedChild() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(otherProcessWait);
        }
    }

    // The next report line that starts with `prefix`; empty when none came in time or the program ended.
    QByteArray next(const QByteArray& prefix, int timeout = otherProcessWait) {
        QByteArray found;
        (void)QTest::qWaitFor(
            [&] {
                output += process.readAllStandardOutput();
                qsizetype at = 0;
                while (true) {
                    const qsizetype end = output.indexOf('\n', at);
                    if (end < 0)
                        break;
                    const QByteArray line = output.mid(at, end - at);
                    at = end + 1;
                    if (line.startsWith(prefix)) {
                        found = line;
                        break;
                    }
                }
                output.remove(0, at);
                return !found.isEmpty() || process.state() != QProcess::Running;
            },
            timeout);
        return found;
    }

    QProcess process;
    QByteArray output;
};

QByteArray notesText(const QString& project) {
    QFile notes(project + QStringLiteral("/notes.txt"));
    return notes.open(QIODevice::ReadOnly) ? notes.readAll() : QByteArray();
}

// An edited file and every way a user quits: the question comes while every window is still there, its
// Cancel keeps them and the typed text, and the second time its answer decides what the file holds.
class QuitQuestionsOnScreenTest : public QuitOnScreenTest {};

TEST_F(QuitQuestionsOnScreenTest, UnsavedEditsAreAskedAboutBeforeAnyWindowClosesAndCancelKeepsEverything) {
    XInput x;
    ASSERT_TRUE(x.isReady()) << "no X display or XTest";
    struct Way {
        const char* name;
        const char* secondAnswer; // "key": Return through the X server, which saves
        QByteArray fileAfter;
    };
    const QByteArray original = "first line\r\nsecond line\r\n";
    const Way ways[] = {
        {"key", "key", "first line\r\nsecond line\r\ntyped line\r\n"},
        {"closeButton", "alertDiscardButton", original},
        {"menu", "key", "first line\r\nsecond line\r\ntyped line\r\n"},
    };
    for (const Way& way : ways) {
        const std::string what = way.name;
        QFile::remove(env.settingsFile());
        writeSettings(QStringLiteral("files"));
        QFile reset(project + QStringLiteral("/notes.txt"));
        ASSERT_TRUE(reset.open(QIODevice::WriteOnly | QIODevice::Truncate));
        reset.write(original);
        reset.close();
        QuestionedChild child(QStringLiteral("unsavedEdits"), project,
                              QStringLiteral("key,") + QLatin1String(way.secondAnswer));
        ASSERT_TRUE(child.process.waitForStarted(otherProcessWait));
        ASSERT_EQ(child.next("ready", 90'000), "ready") << what << child.output.toStdString();
        const auto quit = [&] {
            const QLatin1String name(way.name);
            if (name == QLatin1String("key")) {
                x.pressControlQ(x.findWindow("Corvane"));
            } else if (name == QLatin1String("closeButton")) {
                x.requestClose(*x.findWindow("Corvane"));
            } else {
                // The menu bar's Corvane menu, its last entry.
                x.pressKeys({XInput::altKey, 0x63 /* c */}, x.findWindow("Corvane"));
                EXPECT_FALSE(child.next("menu").isEmpty()) << what << ": the menu did not open";
                x.pressKeys({XInput::upKey});
                EXPECT_FALSE(child.next("menu").isEmpty()) << what << ": the last entry was not reached";
                x.pressKeys({XInput::returnKey});
            }
        };
        EXPECT_TRUE(mainWindowViewable(x)) << what;
        quit();
        EXPECT_EQ(
            child.next("question"),
            "question unsavedChangesAlert windows=1 editor=1 typed=1 message=notes.txt has unsaved changes. "
            "Save them before closing?")
            << what;
        x.pressKeys({XInput::escapeKey});
        EXPECT_EQ(child.next("settled"), "settled windows=1 editor=1 typed=1") << what;
        EXPECT_EQ(child.process.state(), QProcess::Running) << what;
        quit();
        EXPECT_TRUE(
            child.next("question").startsWith("question unsavedChangesAlert windows=1 editor=1 typed=1"))
            << what;
        if (QLatin1String(way.secondAnswer) == QLatin1String("key"))
            x.pressKeys({XInput::returnKey});
        expectCleanEnd(child.process, what);
        EXPECT_EQ(notesText(project), way.fileAfter) << what;
    }
}

// The conversation file's disk is full: a quit tells how many rows would be lost and why, Return keeps the
// window, and only "Quit Anyway" ends it; a signal ends it without a word.
TEST_F(QuitQuestionsOnScreenTest, AQuitWithRowsThatCouldNotBeSavedAsksAndASignalDoesNot) {
    XInput x;
    ASSERT_TRUE(x.isReady()) << "no X display or XTest";
    const QString small = env.root() + QStringLiteral("/small-data");
    ASSERT_TRUE(QDir().mkpath(small));
    if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=2m", "tmpfs", small}) != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here (needs root)";
    struct Unmount {
        QString path;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), path}); }
    } unmount{small};
    QProcessEnvironment extra;
    extra.insert("XDG_DATA_HOME", small);
    extra.insert("CORVANE_QUIT_FILL", small);
    for (const QString& way :
         {QStringLiteral("key"), QStringLiteral("closeButton"), QStringLiteral("sigterm")}) {
        const std::string what = way.toStdString();
        QFile::remove(small + QStringLiteral("/filler"));
        QFile::remove(env.settingsFile());
        writeSettings(QStringLiteral("files"));
        QuestionedChild child(QStringLiteral("unsavedRows"), project, QStringLiteral("key,quitAnywayButton"),
                              extra);
        ASSERT_TRUE(child.process.waitForStarted(otherProcessWait));
        ASSERT_EQ(child.next("ready", 90'000), "ready") << what << child.output.toStdString();
        EXPECT_TRUE(mainWindowViewable(x)) << what;
        if (way == QLatin1String("sigterm")) {
            ::kill(pid_t(child.process.processId()), SIGTERM);
            expectCleanEnd(child.process, what);
            EXPECT_FALSE(child.output.contains("question")) << what;
            continue;
        }
        const auto quit = [&] {
            if (way == QLatin1String("key"))
                x.pressControlQ(x.findWindow("Corvane"));
            else
                x.requestClose(*x.findWindow("Corvane"));
        };
        quit();
        const QByteArray question = child.next("question");
        EXPECT_TRUE(question.startsWith("question unsavedRowsQuestion windows=1 "))
            << what << question.toStdString();
        // How many rows would be lost, and why.
        EXPECT_TRUE(question.contains("message=1 message of the conversation could not be saved (") ||
                    question.contains(" messages of the conversation could not be saved ("))
            << question.toStdString();
        EXPECT_TRUE(question.contains("No space left on device")) << question.toStdString();
        // Return takes the safe answer.
        x.pressKeys({XInput::returnKey});
        EXPECT_TRUE(child.next("settled").startsWith("settled windows=1")) << what;
        EXPECT_EQ(child.process.state(), QProcess::Running) << what;
        quit();
        EXPECT_TRUE(child.next("question").startsWith("question unsavedRowsQuestion windows=1 ")) << what;
        expectCleanEnd(child.process, what);
    }
}

// ---- A git step the quit comes in the middle of

// A script that writes the process group it runs in (git's, which the step leads) to `groupFile`, then
// waits until `releaseFile` exists (a minute at most) and prints as a linter does; `tail` ends it.
QByteArray slowGitPart(const QString& groupFile, const QString& releaseFile, const QByteArray& tail) {
    // Written whole under its name at once: the test quits the program as soon as the name is there.
    return "#!/bin/sh\nsed 's/^.*) . [0-9]* \\([0-9]*\\) .*/\\1/' /proc/$$/stat > '" +
           QFile::encodeName(groupFile) + ".part' && mv '" + QFile::encodeName(groupFile) + ".part' '" +
           QFile::encodeName(groupFile) + "'\ni=0\nwhile [ $i -lt 600 ] && [ ! -e '" +
           QFile::encodeName(releaseFile) + "' ]; do sleep 0.1; i=$((i + 1)); done\necho \"lint ok\"\n" +
           tail;
}

// A commit whose pre-commit hook is still running, quit each way: the program says it waits for it, the
// commit lands once the hook is done, and the program ends with status 0, leaving no git behind.
class QuitGitStepsOnScreenTest : public QuitOnScreenTest {};

TEST_F(QuitGitStepsOnScreenTest, ACommitWhoseHookIsRunningIsWaitedForHoweverTheProgramIsQuit) {
    XInput x;
    ASSERT_TRUE(x.isReady()) << "no X display or XTest";
    setGitIdentity();
    git({"commit", "-q", "--allow-empty", "-m", "Start"});
    for (const Quit quit : {Quit::controlQ, Quit::closeButton, Quit::sigterm}) {
        const std::string what = quitName(quit);
        const QString gitGroup = env.root() + QStringLiteral("/git-group-") + QString::number(int(quit));
        const QString release = env.root() + QStringLiteral("/release-") + QString::number(int(quit));
        writeHook(QStringLiteral("pre-commit"), slowGitPart(gitGroup, release, {}));
        QFile notes(project + QStringLiteral("/notes.txt"));
        ASSERT_TRUE(notes.open(QIODevice::Append));
        notes.write(QByteArray(what.c_str()) + "\n");
        notes.close();
        git({"add", "notes.txt"});
        QFile::remove(env.settingsFile());
        writeSettings(QStringLiteral("git"));

        QuestionedChild child(QStringLiteral("gitCommit"), project, QString());
        ASSERT_TRUE(child.process.waitForStarted(otherProcessWait));
        ASSERT_EQ(child.next("ready", 90'000), "ready") << what << child.output.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(gitGroup); }, otherProcessWait))
            << what << ": the hook never ran";
        quitBy(quit, x, child.process);
        EXPECT_TRUE(QTest::qWaitFor([&] { return x.findWindow("Waiting for Git to finish").has_value(); },
                                    otherProcessWait))
            << what << ": the end did not say what it waits for";
        EXPECT_EQ(child.process.state(), QProcess::Running) << what;
        QFile(release).open(QIODevice::WriteOnly);
        expectCleanEnd(child.process, what);
        EXPECT_TRUE(QTest::qWaitFor([&] { return recordedGroupsEnded(gitGroup); }, otherProcessWait))
            << what << ": git outlived the program";
        EXPECT_EQ(git({"log", "-1", "--format=%s"}), "Hooked commit\n") << what;
        EXPECT_EQ(git({"status", "--porcelain"}), "") << what;
    }
}

// A fetch from a remote slow to answer, quit by Ctrl+Q and by SIGTERM: nothing is lost by cutting it, so
// the program ends at once with status 0, and git and the remote's transport end with it.
TEST_F(QuitGitStepsOnScreenTest, AFetchFromASlowRemoteEndsWithTheProgramHoweverItIsQuit) {
    XInput x;
    ASSERT_TRUE(x.isReady()) << "no X display or XTest";
    setGitIdentity();
    git({"commit", "-q", "--allow-empty", "-m", "Start"});
    const QString remote = env.root() + QStringLiteral("/remote.git");
    ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/git"), {"init", "-q", "--bare", remote}), 0);
    git({"remote", "add", "origin", remote});
    const QString uploadPack = env.root() + QStringLiteral("/slow-upload-pack");
    git({"config", "remote.origin.uploadpack", uploadPack});
    for (const Quit quit : {Quit::controlQ, Quit::sigterm}) {
        const std::string what = quitName(quit);
        const QString gitGroup = env.root() + QStringLiteral("/fetch-group-") + QString::number(int(quit));
        // Never released: the remote answers only after the program has gone, if ever.
        QFile script(uploadPack);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(
            slowGitPart(gitGroup, env.root() + QStringLiteral("/never"), "exec git-upload-pack \"$@\"\n"));
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        QFile::remove(env.settingsFile());
        writeSettings(QStringLiteral("git"));

        QuestionedChild child(QStringLiteral("gitCommand"), project, QString());
        ASSERT_TRUE(child.process.waitForStarted(otherProcessWait));
        ASSERT_EQ(child.next("ready", 90'000), "ready") << what << child.output.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(gitGroup); }, otherProcessWait))
            << what << ": the fetch never reached the remote";
        quitBy(quit, x, child.process);
        expectCleanEnd(child.process, what);
        EXPECT_TRUE(QTest::qWaitFor([&] { return recordedGroupsEnded(gitGroup); }, otherProcessWait))
            << what << ": git outlived the program";
    }
}

// "Merge Current Branch into This" is a checkout and then a merge. Quit each way while the checkout's
// post-checkout hook takes longer than the end's usual wait: the program says what it waits for, waits,
// and ends with status 0 once the merge has landed; it does not leave the user on the target branch
// without it. The user who chooses to quit now (the wait's button, or a second signal after the first) is
// left on the target branch, the checkout done, and the step stopped with the program.
TEST_F(QuitGitStepsOnScreenTest, AMergeIntoAnotherBranchIsWaitedForHoweverTheProgramIsQuit) {
    XInput x;
    ASSERT_TRUE(x.isReady()) << "no X display or XTest";
    setGitIdentity();
    git({"checkout", "-q", "-b", "current"});
    git({"commit", "-q", "--allow-empty", "-m", "Start"});
    git({"branch", "target"});
    git({"commit", "-q", "--allow-empty", "-m", "Feature"});
    const QString hook = project + QStringLiteral("/.git/hooks/post-checkout");
    const QString started = env.root() + QStringLiteral("/hook-started");
    const QString finished = env.root() + QStringLiteral("/hook-finished");
    // How the user quits now, if at all: Quit Now's button, or a second signal.
    enum class Insist { no, quitNow, sigterm, sigint };
    const std::pair<Quit, Insist> ways[] = {
        {Quit::controlQ, Insist::no},      {Quit::closeButton, Insist::no},  {Quit::sigterm, Insist::no},
        {Quit::controlQ, Insist::quitNow}, {Quit::sigterm, Insist::sigterm}, {Quit::sigterm, Insist::sigint}};
    for (const auto& [quit, insist] : ways) {
        const bool quitsNow = insist != Insist::no;
        const char* const insisted[] = {"", ", then Quit Now", ", then SIGTERM again", ", then SIGINT"};
        const std::string what = quitName(quit) + std::string(insisted[int(insist)]);
        QFile::remove(hook);
        git({"checkout", "-q", "current"});
        git({"branch", "-f", "target", "current~1"});
        QFile::remove(started);
        QFile::remove(finished);
        // Longer than the end's usual wait, and printing as a hook does; its process group (git's) is written
        // where the test waits for it.
        writeHook(QStringLiteral("post-checkout"),
                  "#!/bin/sh\nsed 's/^.*) . [0-9]* \\([0-9]*\\) .*/\\1/' /proc/$$/stat > '" +
                      QFile::encodeName(started) + ".part' && mv '" + QFile::encodeName(started) +
                      ".part' '" + QFile::encodeName(started) + "'\nsleep 10\necho \"checked out\"\ntouch '" +
                      QFile::encodeName(finished) + "'\n");
        QFile::remove(env.settingsFile());
        writeSettings(QStringLiteral("git"));

        QuestionedChild child(QStringLiteral("gitMergeInto"), project, QString());
        ASSERT_TRUE(child.process.waitForStarted(otherProcessWait));
        ASSERT_EQ(child.next("ready", 90'000), "ready") << what << child.output.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(started); }, otherProcessWait))
            << what << ": the hook never ran";
        quitBy(quit, x, child.process);
        std::optional<unsigned long> waiting;
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return (waiting = x.findWindow("Waiting for Git to finish")).has_value(); },
                            otherProcessWait))
            << what << ": the end did not say what it waits for";
        if (insist == Insist::quitNow && waiting) {
            // Return does not cut the step; the button does.
            EXPECT_TRUE(QTest::qWaitFor([&] { return x.isViewable(*waiting); }, otherProcessWait)) << what;
            x.pressKeys({XInput::returnKey}, waiting);
            holdStill([&] { return child.process.state(); }, std::chrono::milliseconds(300));
            EXPECT_EQ(child.process.state(), QProcess::Running) << what;
            x.pressKeys({0x20 /* space */}, waiting);
        }
        if ((insist == Insist::sigterm || insist == Insist::sigint) && waiting)
            ::kill(pid_t(child.process.processId()), insist == Insist::sigterm ? SIGTERM : SIGINT);
        expectCleanEnd(child.process, what);
        EXPECT_EQ(QFile::exists(finished), !quitsNow) << what << ": the end waited for the wrong thing";
        // Quit Now stops the step with the program: its hook never finishes.
        EXPECT_TRUE(QTest::qWaitFor([&] { return recordedGroupsEnded(started); }, otherProcessWait))
            << what << ": git outlived the program";
        EXPECT_EQ(QFile::exists(finished), !quitsNow) << what;
        EXPECT_EQ(git({"rev-parse", "--abbrev-ref", "HEAD"}), "target\n") << what;
        EXPECT_EQ(git({"log", "-1", "--format=%s"}), quitsNow ? "Start\n" : "Feature\n")
            << what << ": the merge did not land";
    }
}

} // namespace
} // namespace corvane::test
