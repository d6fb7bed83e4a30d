/*
 * Runs the terminal's web page against real zsh sessions and checks both directions: shell output
 * into the page's emulator, and keys and sizes from the page back to the shell. The session
 * outlives its view and holds a replay buffer, so a view made late or anew can still show earlier
 * output. Loading, parsing and painting finish in their own time, so the tests poll the page by
 * script instead of assuming an order. Further tests cover what the page may reach and the text
 * offered to screen readers.
 */
#include "Process/BridgeTerminalSession.h"
#include "Support/PeerConnectionProbe.h"
#include "Support/TerminalTestSupport.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"
#include "Terminal/BridgeTerminalController.h"
#include "Terminal/BridgeTerminalView.h"
#include "Terminal/TerminalOutputText.h"
#include "Terminal/TerminalScriptLiteral.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPalette>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <gtest/gtest.h>
#include <utility>

using namespace corvane;
using corvane::test::otherProcessWait;

namespace {

// Evaluates `script` in the page and waits for its value.
QVariant evaluate(QWebEngineView& view, const QString& script, quint32 world = QWebEngineScript::MainWorld) {
    // Stays empty until the callback runs, so an answer that is itself an invalid value still
    // counts as an answer.
    std::optional<QVariant> result;
    view.page()->runJavaScript(script, world, [&](const QVariant& value) { result = value; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, otherProcessWait))
        ADD_FAILURE() << "no answer from the page to " << script.toStdString();
    return result.value_or(QVariant());
}

// The emulator's buffer, scrollback included, one line per row; only its last rows when asked.
QString emulatorText(QWebEngineView& view, int lastRows = 0) {
    // The start row is clamped at 0. With 1002 rows, asking for the last 3 starts at row 999;
    // asking for all subtracts 1 << 30, which falls below 0 and starts at the top. Blanks at the
    // right end of a row are trimmed.
    return evaluate(view, QStringLiteral("(() => { const b = term.buffer.active; const rows = [];"
                                         " for (let i = Math.max(0, b.length - %1); i < b.length; ++i)"
                                         " rows.push(b.getLine(i).translateToString(true));"
                                         " return rows.join('\\n'); })()")
                              .arg(lastRows > 0 ? lastRows : 1 << 30))
        .toString();
}

// Until the page has loaded, its channel is connected and the emulator has the keyboard focus.
bool waitUntilInteractive(QWebEngineView& view) {
    // The cast is unchecked, so the view passed in must really be a BridgeTerminalView.
    const auto& terminal = static_cast<BridgeTerminalView&>(view);
    if (!QTest::qWaitFor([&] { return terminal.isReady(); }, otherProcessWait))
        return false;
    // A loaded page is not enough for typing: keys would miss the emulator until its text area has
    // the focus, and could not be passed on without the channel object.
    return QTest::qWaitFor(
        [&] {
            return evaluate(view, QStringLiteral("host !== null && document.activeElement === term.textarea"))
                .toBool();
        },
        otherProcessWait);
}

} // namespace

TEST(TerminalScriptLiteralTest, ThePageReadsBackExactlyTheTextThatWasSent) {
    // The samples cover quotes, backslashes, control characters, characters outside the basic
    // plane and a NUL. The NUL is built from a QChar, because a string read up to its terminator
    // would come out empty.
    const QString samples[] = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("q\"uo'te \\ back\\\\slash"),
        QStringLiteral("\x1b[31mred\x1b[0m\r\n\t\x07\x01\x7f"),
        QString::fromUtf16(u"\u2028\u2029 \U0001F600 \uD55C\uAE00"),
        QString(QChar(0)) + QStringLiteral("after nul"),
    };
    for (const QString& text : samples) {
        const QString literal = javaScriptStringLiteral(text);
        // The literal is wrapped in brackets because a JSON document is parsed here as an array or
        // an object, not as a bare string. Strict JSON also rejects escapes that only JavaScript
        // knows.
        const QJsonDocument parsed = QJsonDocument::fromJson(("[" + literal + "]").toUtf8());
        ASSERT_TRUE(parsed.isArray()) << literal.toStdString();
        EXPECT_EQ(parsed.array().at(0).toString(), text) << literal.toStdString();
        // JSON allows a raw U+2028 in a string, but older JavaScript takes it for a line end, so
        // it has to be escaped.
        EXPECT_FALSE(literal.contains(QChar(0x2028)));
    }
}

class BridgeTerminalViewTest : public test::IsolatedTest {
protected:
    void SetUp() override {
        test::prepareZshHome(env.home());
        project = env.root() + "/project";
        QDir().mkpath(project);
    }

    // The view gets its own share of the session; the caller's pointer keeps the session alive
    // after the view is destroyed.
    std::unique_ptr<BridgeTerminalView> showView(std::shared_ptr<BridgeTerminalSession> session) {
        auto view = std::make_unique<BridgeTerminalView>(std::move(session));
        view->resize(900, 500);
        view->show();
        return view;
    }

    QString project;
};

TEST_F(BridgeTerminalViewTest, EarlierOutputAndOutputDuringLoadingAppearExactlyOnce) {
    auto session = makeTerminalSession();
    // The first part ends at `read`, which holds the script until a newline is sent. The closing
    // sleep keeps the shell running while the page is examined.
    session->startTerminalProcess(project,
                                  "for i in {1..1000}; print -r -- line $i; read -r _; print -r -- after; "
                                  "sleep 30");
    // All thousand lines are in the replay buffer before a view exists, so they can reach the page
    // through the replay alone.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return session->replayBuffer().contains("line 1000\r\n"); }, otherProcessWait));
    auto view = showView(session);
    // Printed while the page is still loading.
    session->sendInput("\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isReady(); }, otherProcessWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return emulatorText(*view).contains("after"); }, otherProcessWait));

    QStringList expected;
    for (int i = 1; i <= 1000; ++i)
        expected << QStringLiteral("line %1").arg(i);
    // The empty row is the terminal's echo of the newline that released `read`.
    expected << QString() << "after";
    // The buffer includes the unused rows of the screen below the last output, so trailing empty
    // ones are dropped.
    QStringList shown = emulatorText(*view).split('\n');
    while (!shown.isEmpty() && shown.last().isEmpty())
        shown.removeLast();
    // The whole list is compared, so a line that is lost, doubled or out of order fails.
    EXPECT_EQ(shown, expected);
}

TEST_F(BridgeTerminalViewTest, OutputReachesTheEmulatorUnchanged) {
    auto session = makeTerminalSession();
    auto view = showView(session);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isReady(); }, otherProcessWait));
    // The wrapper notes each piece and still hands it to the original function, so the emulator
    // goes on drawing. It is installed before the shell starts, so no output gets past it.
    evaluate(*view,
             "window.received = []; const write = window.corvaneTerminalWrite;"
             " window.corvaneTerminalWrite = (data) => { window.received.push(data); write(data); }; true");

    // The sequence '"'"' closes the single quotes, adds a quoted single quote and opens them
    // again. The octal escapes at the end spell UTF-8 characters of several bytes, the line
    // separator U+2028 among them.
    session->startTerminalProcess(
        project,
        R"(printf 'q"uo'"'"'te \\ back \033[31mred\033[0m \001\a \342\200\250 \360\237\230\200 \355\225\234\n')");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isRunning(); }, otherProcessWait));
    const QString sent = session->replayBuffer();
    ASSERT_TRUE(sent.startsWith(R"(q"uo'te \ back )"
                                "\x1b[31mred"));
    // The pieces are joined before comparing, because where the output is cut into chunks is not
    // fixed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return evaluate(*view, "window.received.join('')").toString() == sent; }, otherProcessWait));
    // The emulator parses what it is given in a later turn of the page, so what it shows is waited for.
    // The colour sequence must be interpreted instead of printed.
    QString firstLine;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            firstLine = evaluate(*view, "term.buffer.active.getLine(0).translateToString(true)").toString();
            return firstLine.startsWith(R"(q"uo'te \ back red )");
        },
        otherProcessWait))
        << firstLine.toStdString();
    // The text before the word is plain ASCII with one cell per character, so its string index is
    // also its column: 15 here.
    const int redColumn = static_cast<int>(firstLine.indexOf("red"));
    // Colour sequence 31 selects entry 1 of the palette, counted from 30.
    EXPECT_EQ(
        evaluate(*view,
                 QStringLiteral("term.buffer.active.getLine(0).getCell(%1).getFgColor()").arg(redColumn))
            .toInt(),
        1);
}

TEST_F(BridgeTerminalViewTest, APageThatFallsBehindHoldsTheShellBackInsteadOfLosingOutput) {
    auto session = makeTerminalSession();
    auto view = showView(session);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isReady(); }, otherProcessWait));
    // The emulator stops acknowledging: it keeps what it is given and says nothing.
    evaluate(*view,
             "window.kept = []; window.corvaneTerminalWrite = (data) => { window.kept.push(data); }; true");
    qsizetype published = 0;
    // The text is ASCII, so the count of characters equals the count of bytes the terminal gave.
    QObject::connect(session.get(), &BridgeTerminalSession::outputChunk,
                     [&](const QString& chunk) { published += chunk.size(); });
    // Four million zero bytes become one long line of x, far more than the page may leave
    // unacknowledged. The bare print then ends that line.
    session->startTerminalProcess(project, "head -c 4000000 /dev/zero | tr '\\0' x; print; print -r -- end");
    // Megabytes through the emulator: on a busy machine its parsing takes many times a usual wait.
    const int parsing = 4 * otherProcessWait;
    ASSERT_TRUE(QTest::qWaitFor([&] { return published >= BridgeTerminalView::kHoldOutputAbove; }, parsing));
    // Held: after the last chunk under way, nothing more is taken from the shell, however long it waits.
    corvane::test::holdStill([&] { return published; }, std::chrono::milliseconds(300));
    // The chunk under way can carry the count past the limit, so two readings are compared with
    // each other and not with the limit.
    const qsizetype held = published;
    corvane::test::holdStill([&] { return published; }, std::chrono::milliseconds(1000));
    EXPECT_EQ(published, held) << "the output was not held back";
    // The script has output left to write, so a shell that was held back cannot have finished.
    EXPECT_TRUE(session->isRunning());

    // It catches up: everything it kept goes to the emulator, acknowledged as it is parsed.
    evaluate(
        *view,
        "window.corvaneTerminalWrite = (data) => term.write(data, () => host.terminalWritten(data.length));"
        " for (const data of window.kept) window.corvaneTerminalWrite(data); true");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isRunning(); }, parsing));
    // The terminal turns a newline into two characters: 2 for the end of the long line, and 5 for
    // "end" with its own line end.
    EXPECT_EQ(published, 4000000 + 2 + 5);
    // Three rows are enough to see the ending, and reading the whole wrapped line at each poll
    // would be slow.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return emulatorText(*view, 3).trimmed().endsWith("x\nend"); }, parsing));
}

TEST_F(BridgeTerminalViewTest, KeysTypedInThePageReachTheShellAndNotAfterItEnded) {
    auto session = makeTerminalSession();
    session->startTerminalProcess(project, "read -r line; print -r -- \"got:$line\"");
    auto view = showView(session);
    ASSERT_TRUE(waitUntilInteractive(*view));

    // Key events have to go to the widget inside the web view that takes its input, not to the
    // view around it.
    QWidget* keys = view->focusProxy();
    ASSERT_NE(keys, nullptr);
    QTest::keyClicks(keys, "hi \"there\" \\o/");
    QTest::keyClick(keys, Qt::Key_Return);
    // The prefix tells the script's answer from the terminal's echo of the typed keys, which lacks
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->replayBuffer().contains("got:hi \"there\" \\o/\r\n"); },
                                otherProcessWait));
    // The script reads one line and then ends, so the session stops by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isRunning(); }, otherProcessWait));

    // Nothing is open to write to: typing now changes nothing.
    QTest::keyClicks(keys, "late");
    // Keys pass through the page first, so a stray one would turn up with a delay; the buffer is
    // watched for a while before it is checked.
    corvane::test::holdStill([&] { return session->replayBuffer(); }, std::chrono::milliseconds(200));
    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(session->replayBuffer().contains("late"));
}

// Keys typed into a view whose shell has not started yet reach the shell once it starts, whether the page
// was still loading (the keys wait for its emulator) or had loaded (what it reports waits for the shell):
// once each and in order, ahead of what is typed later.
TEST_F(BridgeTerminalViewTest, KeysTypedBeforeThePageOrTheShellIsThereReachTheShellOnceItStarts) {
    for (const bool pageLoaded : {false, true}) {
        SCOPED_TRACE(pageLoaded ? "typed into the loaded page" : "typed while the page loads");
        // A file of its own for each round keeps the second from passing on what the first wrote.
        const QString file = project + (pageLoaded ? "/loaded.txt" : "/loading.txt");
        auto session = makeTerminalSession();
        auto view = showView(session);
        if (pageLoaded)
            ASSERT_TRUE(waitUntilInteractive(*view));
        else
            ASSERT_FALSE(view->isReady());
        // A view that is still loading may have no inner input widget yet, in which case the keys
        // go to the view itself.
        QWidget* keys = view->focusProxy() ? view->focusProxy() : view.get();
        // The command appends, so a line delivered twice would stand in the file twice and fail
        // the exact comparison below.
        QTest::keyClicks(keys, QStringLiteral("print -r -- 'one \"two\"' >> %1").arg(file));
        QTest::keyClick(keys, Qt::Key_Return);
        // The shell comes a while later, once the page has long taken the keys: an answer of the loaded
        // page comes after it took them.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isReady(); }, otherProcessWait));
        evaluate(*view, "true");
        QTest::qWait(500);
        ASSERT_FALSE(session->isRunning());
        // Started without a command, the shell is interactive and takes the keys typed earlier as
        // its first input line.
        session->startTerminalProcess(project);

        const auto written = [&](const QByteArray& expected) {
            return QTest::qWaitFor(
                [&] {
                    // The file is opened anew at each poll. One that is missing or incomplete
                    // counts as not yet written, and surplus content fails because the whole file
                    // is compared.
                    QFile typed(file);
                    return typed.open(QIODevice::ReadOnly) && typed.readAll() == expected;
                },
                otherProcessWait);
        };
        EXPECT_TRUE(written("one \"two\"\n"));
        // By now the page has loaded, so its inner input widget can be asked for directly.
        QTest::keyClicks(view->focusProxy(), QStringLiteral("print -r -- three >> %1").arg(file));
        QTest::keyClick(view->focusProxy(), Qt::Key_Return);
        // The complete content also shows the order: the line typed early stands before the later
        // one.
        EXPECT_TRUE(written("one \"two\"\nthree\n"));
    }
}

// Every key goes to the shell but F6, which leaves the terminal for the window's next control, and
// Shift+F6, for the one before; the shell sees neither. What the shell writes is in the emulator's
// accessible copy of its rows, which a screen reader reads.
TEST_F(BridgeTerminalViewTest, FSixLeavesTheTerminalAndItsOutputReachesAScreenReader) {
    auto session = makeTerminalSession();
    // `cat -v` prints control characters in a visible form, so the replay buffer tells which keys
    // arrived.
    session->startTerminalProcess(project, "print -r -- ready-for-keys; cat -v");
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("before"));
    auto* view = new BridgeTerminalView(session);
    auto* after = new QPushButton(QStringLiteral("after"));
    // The parts get their parent from the layout, so the window owns them. The order they are
    // added in puts one button before the terminal and one after it in the focus chain.
    for (QWidget* part :
         {static_cast<QWidget*>(before), static_cast<QWidget*>(view), static_cast<QWidget*>(after)})
        layout->addWidget(part);
    window.resize(900, 500);
    window.show();
    window.activateWindow();
    // A widget reports having the focus only in an active window, so the checks below depend on
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, otherProcessWait));
    ASSERT_TRUE(waitUntilInteractive(*view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->replayBuffer().contains("ready-for-keys"); },
                                otherProcessWait));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The fallbacks give empty text while the accessible rows do not exist, so the poll
            // goes on instead of failing on a null element.
            return evaluate(*view,
                            "(document.querySelector('.xterm-accessibility-tree') || {}).textContent || ''")
                .toString()
                .contains("ready-for-keys");
        },
        otherProcessWait))
        << "the output is not in the emulator's accessible rows";

    // The focus can rest on the widget inside the web view, so a focused descendant counts as the
    // terminal having it.
    const auto terminalHasTheKeyboard = [&] {
        return view->isAncestorOf(QApplication::focusWidget()) || view->hasFocus();
    };
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitFor(terminalHasTheKeyboard, otherProcessWait));
    QTest::keyClick(view->focusProxy(), Qt::Key_F6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return after->hasFocus(); }, otherProcessWait))
        << "F6 left the keyboard with "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    view->setFocus();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->isAncestorOf(QApplication::focusWidget()) || view->hasFocus(); },
                        otherProcessWait));
    QTest::keyClick(view->focusProxy(), Qt::Key_F6, Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return before->hasFocus(); }, otherProcessWait));

    // Tab and Escape stay the shell's.
    view->setFocus();
    // The widget having the focus does not mean that the page's text area has it, so the page is
    // asked again before typing.
    ASSERT_TRUE(waitUntilInteractive(*view));
    QTest::keyClick(view->focusProxy(), Qt::Key_Escape);
    QTest::keyClick(view->focusProxy(), Qt::Key_Tab);
    QTest::keyClicks(view->focusProxy(), "end");
    QTest::keyClick(view->focusProxy(), Qt::Key_Return);
    // Escape shows as ^[ and a tab stays a tab, so the three inputs read as "^[\tend" when they
    // arrive in order.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return session->replayBuffer().contains("^[\tend"); }, otherProcessWait))
        << session->replayBuffer().toStdString();
    // Terminals of the xterm kind send F6 as an escape sequence with 17 in it, also with Shift, so
    // that number would betray either key.
    EXPECT_FALSE(session->replayBuffer().contains("17")) << "the shell saw F6";
    EXPECT_TRUE(view->isAncestorOf(QApplication::focusWidget()) || view->hasFocus());
}

TEST_F(BridgeTerminalViewTest, ResizingThePageReachesTheShell) {
    auto session = makeTerminalSession();
    // Each newline makes the shell print its terminal's size once, so a test can ask for it after
    // a resize.
    session->startTerminalProcess(project, "while read -r _; do stty size; done");
    auto view = showView(session);
    ASSERT_TRUE(waitUntilInteractive(*view));

    // The first size is the one the view was shown with, which covers the starting size; the
    // second one shrinks it.
    for (const QSize size : {QSize(900, 500), QSize(520, 260)}) {
        view->resize(size);
        int columns = 0, rows = 0;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The page's own numbers are read afresh at each poll, since the grid depends on
                // the font. A fixed expectation would hold on some machines and fail on others.
                columns = evaluate(*view, "term.cols").toInt();
                rows = evaluate(*view, "term.rows").toInt();
                return session->terminalColumns() == columns && session->terminalRows() == rows;
            },
            otherProcessWait))
            << "the page's size never reached the session";
        // stty prints the rows before the columns, the reverse of how the session is usually
        // asked.
        const QString answer = QStringLiteral("%1 %2\r\n").arg(rows).arg(columns);
        session->sendInput("\n");
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return session->replayBuffer().contains(answer); }, otherProcessWait))
            << answer.toStdString();
    }
    // At 520 pixels wide fewer than 80 columns fit, so the session must really have followed the
    // page.
    EXPECT_LT(session->terminalColumns(), 80);
}

TEST_F(BridgeTerminalViewTest, ThePageCanReachNeitherFilesNorTheNetwork) {
    QTcpServer server;
    // With no port given the system picks a free one, which is read back for the address below.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        ++connections;
        delete server.nextPendingConnection();
    });
    // The file really exists with known content, so a refused read cannot be put down to a missing
    // file.
    const QString secret = env.root() + "/secret.txt";
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("secret");
    file.close();

    auto session = makeTerminalSession();
    auto view = showView(session);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isReady(); }, otherProcessWait));
    const QString remote = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    const QString local = QUrl::fromLocalFile(secret).toString();
    // Both addresses are tried by fetch, as an image and as a stylesheet; then a form goes to the
    // server and a navigation to the file. Only the two fetches report an outcome, so two entries
    // mean that both have settled.
    evaluate(
        *view,
        QStringLiteral("window.outcomes = [];"
                       "for (const url of ['%1', '%2']) {"
                       "  fetch(url).then(r => r.text()).then(t => outcomes.push('read ' + t),"
                       "                                      () => outcomes.push('refused'));"
                       "  const image = new Image(); image.src = url + '#image'; document.body.append(image);"
                       "  const style = document.createElement('link'); style.rel = 'stylesheet';"
                       "  style.href = url + '#style'; document.head.append(style);"
                       "}"
                       "const form = document.createElement('form'); form.action = '%1';"
                       "document.body.append(form); form.submit();"
                       "location.href = '%2'; true")
            .arg(remote, local));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return evaluate(*view, "outcomes.length").toInt() == 2; }, otherProcessWait));
    // A connection or a navigation the page still tried would show within the quiet spell.
    corvane::test::holdStill([&] { return std::pair(connections, view->page()->url()); },
                             std::chrono::milliseconds(500));
    // A fetch that got through would leave "read" and the content here in place of "refused".
    EXPECT_EQ(evaluate(*view, "outcomes.join()").toString(), "refused,refused");
    EXPECT_EQ(connections, 0);
    // An unchanged address shows that neither the form nor the navigation moved the page.
    EXPECT_EQ(view->page()->url(), BridgeTerminalView::kPageUrl);
}

// WebRTC's traffic passes the page's policy and its request guard: no frame of the page may reach a STUN or
// TURN server over any transport, whether the page's script took the constructors or not.
TEST_F(BridgeTerminalViewTest, NoFrameOfThePageReachesAStunOrTurnServer) {
    auto session = makeTerminalSession();
    auto view = showView(session);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isReady(); }, otherProcessWait));
    // The same probe runs in two script worlds. They share the document but not their globals, so
    // constructors removed in the page's world may still be present in the application's.
    test::expectNoFrameReachesAServer(
        [&](const QString& script) { return evaluate(*view, script); },
        [&](const QString& script) { return evaluate(*view, script, QWebEngineScript::ApplicationWorld); });
}

namespace {

// What the inspector's terminal tab will do: one view for the selected tab, made anew when the selection
// changes.
class TerminalTabHost : public QWidget {
public:
    explicit TerminalTabHost(BridgeTerminalController& controller) : m_controller(controller) {
        new QVBoxLayout(this);
        // Passing `this` as the context ends the connection with the host, so a later change
        // cannot call into a destroyed widget.
        QObject::connect(&controller, &BridgeTerminalController::changed, this, [this] { showSelected(); });
        // The signal tells of later changes only, so the first view is made by hand.
        showSelected();
    }

    BridgeTerminalView* view() const { return m_view; }

private:
    void showSelected() {
        const BridgeTerminalTabPointer tab = m_controller.selectedTab();
        // A change that leaves the same session selected keeps the view, which saves loading the
        // page again.
        if (m_view && m_view->session() == tab->session)
            return;
        // On the first call the pointer is null and the delete does nothing. Later the old view
        // goes first, so the layout holds one view at a time.
        delete m_view;
        m_view = new BridgeTerminalView(tab->session, this);
        layout()->addWidget(m_view);
    }

    BridgeTerminalController& m_controller;
    BridgeTerminalView* m_view = nullptr;
};

} // namespace

TEST_F(BridgeTerminalViewTest, ShowingAnotherTabMakesANewViewAndThePreviousShellKeepsRunning) {
    BridgeTerminalController controller;
    // Declared after the controller it refers to, so it is destroyed before it.
    TerminalTabHost host(controller);
    host.resize(900, 500);
    host.show();
    const BridgeTerminalTabPointer first = controller.tabs().first();
    controller.selectTab(first, project, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.view()->isReady(); }, otherProcessWait));
    // The shell drops the backslash and prints "first", while the echoed command still shows it.
    // Finding "first" at the start of a row therefore proves output, not echo.
    first->session->sendInput("print -r -- fi\\rst\n");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return emulatorText(*host.view()).contains("\nfirst"); }, otherProcessWait));

    const BridgeTerminalTabPointer second = controller.addTab("Shell", project, true);
    // The host switches views within the call that adds the tab, so no wait is needed here.
    ASSERT_EQ(host.view()->session(), second->session);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.view()->isReady(); }, otherProcessWait));
    EXPECT_TRUE(first->session->isRunning());

    // Asking for a start in the same folder keeps the running shell, so its earlier output is
    // still there to show.
    controller.selectTab(first, project, true);
    ASSERT_EQ(host.view()->session(), first->session);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.view()->isReady(); }, otherProcessWait));
    // The new view redraws the first shell's screen from its replay buffer.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return emulatorText(*host.view()).contains("\nfirst"); }, otherProcessWait));
    EXPECT_TRUE(second->session->isRunning());
}

TEST_F(BridgeTerminalViewTest, DrawsThePagesColoursWhateverThePalette) {
    auto session = makeTerminalSession();
    // Forty rows of coloured words give far more coloured pixels than the thresholds below ask
    // for, and the sleep keeps the session open through both rounds.
    session->startTerminalProcess(
        project, "for i in {1..40}; print -- \"$i: plain \\e[31mred\\e[0m \\e[1;32mgreen\\e[0m\"; "
                 "printf 'done'; sleep 30");
    const QString folder = QCoreApplication::applicationDirPath() + "/../screenshots";
    QDir().mkpath(folder);
    // The palette belongs to the whole application, so the original is kept to be set again after
    // the loop.
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        QPalette palette = original;
        palette.setColor(QPalette::Window, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf4, 0xf4, 0xf4));
        palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        QApplication::setPalette(palette);
        // Each round makes a new view on the same session, so the second one draws its text from
        // the replay.
        auto view = showView(session);
        view->resize(1080, 600);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isReady(); }, otherProcessWait));
        ASSERT_TRUE(QTest::qWaitFor([&] { return emulatorText(*view).contains("done"); }, otherProcessWait));
        // The renderer paints the text some time after the emulator holds it; on a loaded machine, seconds.
        QImage image;
        int red = 0, green = 0;
        (void)QTest::qWaitFor(
            [&] {
                image = view->grab().toImage();
                // The counts start over with each picture; otherwise several faint ones could add
                // up to a pass.
                red = green = 0;
                for (int y = 0; y < image.height(); ++y) {
                    for (int x = 0; x < image.width(); ++x) {
                        const QColor colour = image.pixelColor(x, y);
                        // A comparison adds 1 or 0. A pixel of 230, 80, 80 counts as red; white
                        // fails on its green and blue, and the dark background fails on its red.
                        red += colour.red() > 200 && colour.green() < 150 && colour.blue() < 150;
                        green += colour.green() > 200 && colour.red() < 180 && colour.blue() < 180;
                    }
                }
                return red > 50 && green > 50;
            },
            otherProcessWait);
        // Saved ahead of the checks, so a run that fails them leaves its picture as well.
        image.save(folder + (dark ? "/terminal-view-dark.png" : "/terminal-view-light.png"));
        // The page's background fills the view to its edges, padding included.
        for (const QPoint corner : {QPoint(2, 2), QPoint(image.width() - 3, image.height() - 3)})
            EXPECT_EQ(image.pixelColor(corner).name(), "#15171a") << (dark ? "dark" : "light");
        EXPECT_GT(red, 50) << "no red text drawn";
        EXPECT_GT(green, 50) << "no green text drawn";
    }
    QApplication::setPalette(original);
}

// What the view reads from the emulator for a screen reader: a line the emulator wraps over rows is one
// line, and a read after a flood costs its bounded rows and tells the end of it.
TEST_F(BridgeTerminalViewTest, TheOutputReadForAScreenReaderIsItsLinesAsPrintedAndBoundedPerRead) {
    auto session = makeTerminalSession();
    // The padding flag fills an empty value to 250 characters of x, so with "end" the line has 253
    // and needs more than one row. The last print puts 5000 words on a line each, and every `read`
    // waits for a newline from the test.
    session->startTerminalProcess(project, "print -r -- ready; read -r _; print -r -- ${(l:250::x:)}end; "
                                           "read -r _; print -rl -- n-{1..5000}; sleep 30");
    auto view = showView(session);
    ASSERT_TRUE(waitUntilInteractive(*view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return emulatorText(*view).contains("ready"); }, otherProcessWait));
    const QString read =
        QStringLiteral("window.corvaneTerminalRead(%1)").arg(BridgeTerminalView::kReadRowsLimit);
    // The page answers with an object, which arrives as a map; its text holds the lines joined by
    // newlines.
    const auto lines = [&] { return evaluate(*view, read).toMap().value("text").toString().split('\n'); };
    EXPECT_TRUE(lines().contains("ready"));

    session->sendInput("\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return emulatorText(*view).contains("xend"); }, otherProcessWait));
    // The list must hold the 253 characters as one entry, so a break left at a row's edge would
    // fail.
    EXPECT_TRUE(lines().contains(QString(250, 'x') + "end")) << "a wrapped line came apart";

    session->sendInput("\n");
    // Just the last rows are polled, as the flood makes the full buffer costly to fetch again and
    // again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return emulatorText(*view, 3).contains("n-5000"); }, otherProcessWait));
    const QStringList flood = lines();
    // Splitting gives one piece more than there are newlines, so the bound allows one above the
    // row limit.
    EXPECT_LE(flood.size(), BridgeTerminalView::kReadRowsLimit + 1);
    EXPECT_TRUE(flood.contains("n-5000"));
}

// However long the output, its accessible text keeps a bounded tail of whole lines, ending with the last.
TEST(TerminalOutputTextTest, KeepsABoundedTailOfWholeLines) {
    QWidget view;
    TerminalOutputText text(&view);
    text.setText(QStringLiteral("first"));
    // The first argument is how many characters to take off the end before adding, so 0 appends.
    // The 20,000 lines come to about a million characters in all.
    for (int i = 0; i < 20'000; ++i)
        text.change(0, QStringLiteral("\nline %1 ").arg(i) + QString(40, '.'));
    // Four of the last line's 40 dots are replaced, which leaves the 36 that the final check
    // expects.
    text.change(4, QStringLiteral("end"));
    EXPECT_LE(text.text().size(), TerminalOutputText::kKeptTextLimit);
    // The lower bound catches a trim that throws away far more than it must.
    EXPECT_GT(text.text().size(), TerminalOutputText::kKeptTextLimit / 2);
    // The text once began with "first", so this shows both that the start was dropped and that the
    // cut fell at a line's beginning.
    EXPECT_TRUE(text.text().startsWith("line ")) << text.text().left(40).toStdString();
    EXPECT_TRUE(text.text().endsWith("line 19999 " + QString(36, '.') + "end"));
}
