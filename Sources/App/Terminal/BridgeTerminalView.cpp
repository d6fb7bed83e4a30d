#include "Terminal/BridgeTerminalView.h"

#include "Kit/PageConsoleLog.h"
#include "Kit/PageEngineSwitches.h"
#include "Kit/PageRenderWindow.h"
#include "Kit/PageSettings.h"
#include "Process/BridgeTerminalSession.h"
#include "Terminal/TerminalOutputText.h"
#include "Terminal/TerminalPageChannel.h"
#include "Terminal/TerminalScriptLiteral.h"

#include <QAccessible>
#include <QApplication>
#include <QChildEvent>
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

namespace corvane {

Q_LOGGING_CATEGORY(lcTerminalPage, "Corvane.TerminalPage")

// Whatever program shows the page, the engine starts with the pages' switches (see the header).
Q_COREAPP_STARTUP_FUNCTION(addPageEngineSwitchesAtStart)

namespace {

const QColor kPageBackground(0x15, 0x17, 0x1a);

// Every request of the page must stay inside the application's resources: no file on disk, nothing
// on the network, whatever the page's script or a stylesheet asks for.
class ResourceOnlyGuard : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (info.requestUrl().scheme() != QLatin1String("qrc")) {
            qCWarning(lcTerminalPage)
                << "Refused a request of the terminal page:" << info.requestUrl().scheme();
            info.block(true);
        }
    }
};

// The page stays where it was loaded: a link in the output or a dropped file opens nothing.
class TerminalPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        return isMainFrame && url == BridgeTerminalView::kPageUrl;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override {
        logPageConsoleLine(lcTerminalPage(), level == ErrorMessageLevel, source, line, message);
    }
};

} // namespace

BridgeTerminalView::BridgeTerminalView(std::shared_ptr<BridgeTerminalSession> session, QWidget* parent)
    : QWebEngineView(parent), m_session(std::move(session)) {
    setObjectName(QStringLiteral("terminalView"));
    setAccessibleName(QStringLiteral("Terminal"));
    connect(m_session.get(), &BridgeTerminalSession::outputChunk, this, &BridgeTerminalView::deliver);
    m_sessionHasRun = m_session->isRunning();
    // The shell starts at the size this view draws it, once the page has said it.
    m_session->awaitDrawnSize();
    connect(m_session.get(), &BridgeTerminalSession::isRunningChanged, this,
            &BridgeTerminalView::sessionRunningChanged);
    m_outputText = new TerminalOutputText(this);
    m_readTimer.setSingleShot(true);
    connect(&m_readTimer, &QTimer::timeout, this, &BridgeTerminalView::readOutput);
    // Keys reach the view itself while it has no part of the engine's yet, and that part once it has one
    // (see childEvent).
    installEventFilter(this);

    // A profile of its own, kept in memory, so the guard applies to this page alone. It belongs to the
    // page, which the engine needs gone before its profile.
    auto* profile = new QWebEngineProfile();
    profile->setUrlRequestInterceptor(new ResourceOnlyGuard(profile));
    // Before any script of the page, in every frame: no WebRTC where the script reaches, behind the
    // engine's own switches that keep WebRTC off the network (the script says why).
    if (QFile guard(QStringLiteral(":/web/terminal/no-peer-connections.js"));
        guard.open(QIODevice::ReadOnly)) {
        QWebEngineScript script;
        script.setName(QStringLiteral("corvane-no-peer-connections"));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(true);
        script.setSourceCode(QString::fromUtf8(guard.readAll()));
        profile->scripts()->insert(script);
    }
    auto* page = new TerminalPage(profile, this);
    profile->setParent(page);
    denyPageTheOutside(*page->settings());
    // The page's own colour from the first frame, instead of a white flash while it loads.
    page->setBackgroundColor(kPageBackground);

    const std::weak_ptr<BridgeTerminalSession> weakSession = m_session;
    const QPointer<BridgeTerminalView> self = this;
    TerminalPageChannel::Handlers handlers;
    handlers.input = [self](const QByteArray& bytes) {
        if (self)
            self->typed(bytes);
    };
    handlers.resize = [weakSession](qint64 columns, qint64 rows) {
        if (const auto session = weakSession.lock())
            session->resize(columns, rows);
    };
    handlers.written = [self](qint64 characters) {
        if (self)
            self->acknowledge(characters);
    };
    handlers.leave = [self](bool forward) {
        if (self)
            self->leave(forward);
    };
    m_channelObject = new TerminalPageChannel(std::move(handlers), page);
    auto* channel = new QWebChannel(page);
    channel->registerObject(TerminalPageChannel::kObjectName, m_channelObject);
    page->setWebChannel(channel);

    setPage(page);
    connect(page, &QWebEnginePage::loadFinished, this, &BridgeTerminalView::pageLoaded);
    // A page that is gone acknowledges nothing more: the shell must not wait for it.
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        m_unacknowledged = 0;
        setHoldingOutput(false);
    });
    page->load(kPageUrl);
}

BridgeTerminalView::~BridgeTerminalView() {
    delete m_outputText;
    disconnect(m_session.get(), nullptr, this, nullptr);
    setHoldingOutput(false);
}

void BridgeTerminalView::deliver(const QString& chunk) {
    // Before the page is ready a chunk needs no keeping: it is in the replay buffer written on load.
    if (m_isReady)
        writeToPage(chunk);
}

void BridgeTerminalView::writeToPage(const QString& text) {
    QWebEnginePage* current = page();
    if (!current)
        return;
    current->runJavaScript(QStringLiteral("window.corvaneTerminalWrite(") + javaScriptStringLiteral(text) +
                           QStringLiteral(");"));
    m_unacknowledged += text.size();
    if (m_unacknowledged > kHoldOutputAbove)
        setHoldingOutput(true);
}

void BridgeTerminalView::acknowledge(qint64 characters) {
    m_unacknowledged = std::max<qsizetype>(0, m_unacknowledged - characters);
    if (m_unacknowledged < kReleaseOutputBelow)
        setHoldingOutput(false);
    outputParsed();
}

void BridgeTerminalView::outputParsed() {
    // Nobody listens: the rows are not read at all.
    if (!QAccessible::isActive())
        return;
    m_outputUnread = true;
    if (m_readingOutput || m_readTimer.isActive())
        return;
    // The first write parsed is what the page held as it loaded: read now, so that what follows is new.
    if (!m_hasReadOutput) {
        readOutput();
        return;
    }
    const bool hasKeyboard = hasFocus() || isAncestorOf(QApplication::focusWidget());
    m_readTimer.start(hasKeyboard ? kReadOutputWithKeyboard : kReadOutputElsewhere);
}

void BridgeTerminalView::readOutput() {
    QWebEnginePage* current = page();
    if (!current || m_readingOutput)
        return;
    m_readingOutput = true;
    m_outputUnread = false;
    const QPointer<BridgeTerminalView> self = this;
    current->runJavaScript(QStringLiteral("window.corvaneTerminalRead(%1);").arg(kReadRowsLimit),
                           [self](const QVariant& value) {
                               if (self)
                                   self->outputRead(value.toMap());
                           });
}

void BridgeTerminalView::outputRead(const QVariantMap& read) {
    m_readingOutput = false;
    if (read.value(QStringLiteral("text")).typeId() == QMetaType::QString) {
        // No more than the text keeps, whatever the page answered.
        const QString text =
            read.value(QStringLiteral("text")).toString().right(TerminalOutputText::kKeptTextLimit);
        if (!std::exchange(m_hasReadOutput, true))
            m_outputText->setText(text);
        else
            m_outputText->change(read.value(QStringLiteral("takeBack")).toLongLong(), text);
    } else {
        m_hasReadOutput = true;
    }
    if (m_outputUnread)
        outputParsed();
}

void BridgeTerminalView::setHoldingOutput(bool holding) {
    if (holding == m_holdingOutput)
        return;
    m_holdingOutput = holding;
    if (holding)
        m_session->holdOutput();
    else
        m_session->releaseOutput();
}

void BridgeTerminalView::pageLoaded(bool ok) {
    // A refused navigation reports a failed load too; only the page's own first load counts.
    if (m_isReady)
        return;
    if (!ok) {
        qCWarning(lcTerminalPage) << "The terminal page did not load";
        return;
    }
    m_isReady = true;
    page()->runJavaScript(QStringLiteral("window.corvaneTerminalFit();"));
    // Everything published so far, once.
    writeToPage(m_session->replayBuffer());
    // Scripts run in order: once this has run, the emulator has the focus, and the keys held meanwhile
    // go to it ahead of any typed later.
    const QPointer<BridgeTerminalView> self = this;
    page()->runJavaScript(QStringLiteral("window.corvaneTerminalTakeKeys();"), [self](const QVariant&) {
        if (self)
            self->releaseHeldKeys();
    });
}

bool BridgeTerminalView::eventFilter(QObject* watched, QEvent* event) {
    if (m_holdingKeys) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
            if (m_heldKeys.size() < kHeldKeyEventLimit)
                m_heldKeys.push_back(std::unique_ptr<QEvent>(event->clone()));
            else
                noteLostInput("The terminal page is not loading; keys typed now are lost");
            return true;
        default:
            break;
        }
    }
    return QWebEngineView::eventFilter(watched, event);
}

void BridgeTerminalView::changeEvent(QEvent* event) {
    QWebEngineView::changeEvent(event);
    if (event->type() == QEvent::ParentChange && m_outputText)
        m_outputText->followTerminal();
}

void BridgeTerminalView::childEvent(QChildEvent* event) {
    QWebEngineView::childEvent(event);
    // The engine's widget that takes the keys (the view's focus proxy) may come at any time.
    if (event->added() && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
    // Polished, the widget is whole (as it is added, it may still be under construction).
    if (event->polished())
        keepPageRenderWindowOutOfTopLevels(event->child());
}

void BridgeTerminalView::releaseHeldKeys() {
    if (!m_holdingKeys)
        return;
    m_holdingKeys = false;
    const QPointer<BridgeTerminalView> self = this;
    const std::vector<std::unique_ptr<QEvent>> held = std::exchange(m_heldKeys, {});
    for (const std::unique_ptr<QEvent>& event : held) {
        if (!self)
            return;
        QCoreApplication::sendEvent(focusProxy() ? focusProxy() : this, event.get());
    }
}

void BridgeTerminalView::typed(const QByteArray& bytes) {
    if (m_session->hasOpenTerminal()) {
        m_session->sendInput(bytes);
        return;
    }
    if (m_sessionHasRun)
        return;
    if (m_inputBeforeStart.size() + bytes.size() > kInputBeforeStartLimit) {
        noteLostInput("The terminal's shell has not started; input typed now is lost");
        return;
    }
    m_inputBeforeStart += bytes;
}

void BridgeTerminalView::noteLostInput(const char* why) {
    // Once per view: past its bound every key would say the same.
    if (!std::exchange(m_hasNotedLostInput, true))
        qCWarning(lcTerminalPage) << why;
}

void BridgeTerminalView::sessionRunningChanged(bool running) {
    if (!running)
        return;
    m_sessionHasRun = true;
    if (!m_inputBeforeStart.isEmpty())
        m_session->sendInput(std::exchange(m_inputBeforeStart, {}));
}

void BridgeTerminalView::leave(bool forward) {
    if (!isAncestorOf(QApplication::focusWidget()) && !hasFocus())
        return;
    // Counted from the view, not from the engine's part that has the keyboard: that part came into the
    // window's focus chain last, wherever the view stands in it.
    QWidget* next = this;
    do {
        next = forward ? next->nextInFocusChain() : next->previousInFocusChain();
        if (next == this)
            return;
    } while (isAncestorOf(next) || next->isWindow() || !(next->focusPolicy() & Qt::TabFocus) ||
             !next->isEnabled() || !next->isVisibleTo(window()));
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

} // namespace corvane
