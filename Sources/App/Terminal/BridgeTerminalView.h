#pragma once

#include <QByteArray>
#include <QPointer>
#include <QUrl>
#include <QWebEngineView>
#include <memory>
#include <vector>

namespace corvane {

class BridgeTerminalSession;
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

    explicit BridgeTerminalView(std::shared_ptr<BridgeTerminalSession> session, QWidget* parent = nullptr);
    ~BridgeTerminalView() override;

    const std::shared_ptr<BridgeTerminalSession>& session() const { return m_session; }
    // The page has loaded and holds the session's output so far.
    bool isReady() const { return m_isReady; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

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
};

} // namespace corvane
