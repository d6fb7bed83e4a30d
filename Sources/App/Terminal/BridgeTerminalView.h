#pragma once

#include <QByteArray>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QWebEngineView>
#include <chrono>
#include <memory>
#include <vector>

namespace corvane {

class BridgeTerminalSession;
class TerminalOutputText;
class TerminalPageChannel;

// Shows one terminal session in the terminal page (the emulator in a web view): the session's output goes
// to the page, and what the user types and the emulator's size come back to the session. Bound to its
// session for life; a host that shows another tab makes another view (the session outlives the view).
// The emulator acknowledges each write once parsed; while too much waits unparsed, the view holds the
// session's output back, so a flood slows the shell down instead of making the emulator drop output.
//
// What is typed reaches the shell whenever it starts: keys that arrive while the page still loads (where
// they would fall into a page without an emulator) are held here and handed to the page once its emulator
// has the focus, in order; and what the page reports typed into a session that is not running yet (as
// made, or stopped when the view was made) waits for its start. A shell that ended while the view showed
// it takes nothing: what is typed into it then is dropped.
//
// While a screen reader listens, what the emulator shows of the output reaches its accessible text
// (TerminalOutputText), read from the emulator's rows once the output is parsed: at most once a short spell
// while the terminal has the keyboard and once a longer one while it does not, and no more rows a read
// than a screen shows many times over, so a command that prints ten thousand lines tells a few changes,
// not one a line. What the page held when it loaded is kept there, not told.
//
// The page is the application's own, compiled in, and may reach nothing else: its requests are refused
// unless they stay inside the application's resources, and it cannot navigate or open windows.
class BridgeTerminalView : public QWebEngineView {
    Q_OBJECT

public:
    static inline const QUrl kPageUrl{QStringLiteral("qrc:/web/terminal/terminal.html")};
    // Output written to the page but not yet taken by the emulator, in UTF-16 code units: above the first
    // the session's output is held back, below the second it flows again.
    static constexpr qsizetype kHoldOutputAbove = 2'000'000;
    static constexpr qsizetype kReleaseOutputBelow = 500'000;
    // Bounds on what waits for the page and for the shell: far beyond any typing, and a page that never
    // loads holds no more than this.
    static constexpr std::size_t kHeldKeyEventLimit = 10'000;
    static constexpr qsizetype kInputBeforeStartLimit = 64 * 1024;
    static constexpr std::chrono::milliseconds kReadOutputWithKeyboard{100};
    static constexpr std::chrono::milliseconds kReadOutputElsewhere{1000};
    static constexpr int kReadRowsLimit = 200;

    explicit BridgeTerminalView(std::shared_ptr<BridgeTerminalSession> session, QWidget* parent = nullptr);
    ~BridgeTerminalView() override;

    const std::shared_ptr<BridgeTerminalSession>& session() const { return m_session; }
    // The page has loaded and holds the session's output so far.
    bool isReady() const { return m_isReady; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void deliver(const QString& chunk);
    void writeToPage(const QString& text);
    void pageLoaded(bool ok);
    void acknowledge(qint64 characters);
    void setHoldingOutput(bool holding);
    void typed(const QByteArray& bytes);
    // The keyboard goes to the window's next control (or the one before), as Tab takes it elsewhere.
    void leave(bool forward);
    void sessionRunningChanged(bool running);
    void releaseHeldKeys();
    void noteLostInput(const char* why);
    void outputParsed();
    void readOutput();
    void outputRead(const QVariantMap& read);

    std::shared_ptr<BridgeTerminalSession> m_session;
    QPointer<TerminalPageChannel> m_channelObject;
    bool m_isReady = false;
    qsizetype m_unacknowledged = 0;
    bool m_holdingOutput = false;
    bool m_holdingKeys = true;
    std::vector<std::unique_ptr<QEvent>> m_heldKeys;
    bool m_sessionHasRun = false;
    QByteArray m_inputBeforeStart;
    bool m_hasNotedLostInput = false;
    QPointer<TerminalOutputText> m_outputText;
    QTimer m_readTimer;
    bool m_readingOutput = false;
    bool m_outputUnread = false;
    bool m_hasReadOutput = false;
};

} // namespace corvane
