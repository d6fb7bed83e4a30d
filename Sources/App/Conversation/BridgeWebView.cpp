#include "Conversation/BridgeWebView.h"

#include "Conversation/BridgeWebViewBridge.h"
#include "Conversation/ConversationContextMenu.h"
#include "Conversation/ConversationPayload.h"
#include "Kit/DesktopOpener.h"
#include "Kit/PageConsoleLog.h"
#include "Kit/PageEngineSwitches.h"
#include "Kit/PageRenderWindow.h"
#include "Kit/PageSettings.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QChildEvent>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QWebChannel>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <cmath>
#include <utility>

namespace corvane {

Q_LOGGING_CATEGORY(lcConversationPage, "Corvane.ConversationPage")

// Whatever program shows the page, the engine starts with the pages' switches (see the header).
Q_COREAPP_STARTUP_FUNCTION(addPageEngineSwitchesAtStart)

namespace {

// Every request of the page stays inside the program's resources; previews and the imported wallpaper
// arrive inline as data.
class ResourceOnlyGuard : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QString scheme = info.requestUrl().scheme();
        if (scheme != QLatin1String("qrc") && scheme != QLatin1String("data")) {
            qCWarning(lcConversationPage) << "Refused a request of the conversation page:" << scheme;
            info.block(true);
        }
    }
};

// The same judgement the window's theme makes: dark when the text is lighter than the window.
bool paletteIsDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

// The page's first script, in every frame: it takes WebRTC away where it reaches, behind the engine's own
// switches that keep WebRTC off the network (see the script for why).
QWebEngineScript withoutPeerConnections() {
    QFile file(QStringLiteral(":/web/conversation/no-peer-connections.js"));
    QWebEngineScript script;
    script.setName(QStringLiteral("corvane-no-peer-connections"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    if (file.open(QIODevice::ReadOnly))
        script.setSourceCode(QString::fromUtf8(file.readAll()));
    return script;
}

double clampedScale(double scale) {
    if (!std::isfinite(scale))
        return 1.0;
    return std::clamp(scale, BridgeWebView::kMinimumViewScale, BridgeWebView::kMaximumViewScale);
}

} // namespace

// The page stays where it was loaded; a clicked link goes to the host instead.
class BridgeWebView::Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, BridgeWebView* view) : QWebEnginePage(profile, view), m_view(view) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (type == NavigationTypeLinkClicked) {
            if (url.toString() != QLatin1String("about:blank"))
                m_view->linkClicked(url);
            return false;
        }
        return isMainFrame && url == BridgeWebView::kPageUrl;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override {
        logPageConsoleLine(lcConversationPage(), level == ErrorMessageLevel, source, line, message);
    }

private:
    BridgeWebView* m_view;
};

namespace {

// The window's own announcer: the web engine of this Qt hands the page's live region to the accessibility
// bus without its live attribute, so a screen reader hears no new answer. This notification, an
// accessible object of the window without size, takes each announcement as its name and shows itself
// anew, which the bus carries as a notification coming into view, named by the announcement. A
// notification, not an alert: a screen reader speaks a notification as it comes into view wherever the
// focus is, and leaves an alert unspoken until it takes the focus.
class Announcer : public QWidget {
    Q_OBJECT
public:
    explicit Announcer(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("conversationAnnouncer"));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(0, 0);
    }

    void tell(const QString& text) {
        setAccessibleName(text);
        if (!QAccessible::isActive())
            return;
        QAccessibleEvent shown(this, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
};

class AnnouncerAccessible : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Notification) {}
};

QAccessibleInterface* announcerAccessible(const QString& className, QObject* object) {
    if (object && object->isWidgetType() &&
        className == QLatin1String(Announcer::staticMetaObject.className()))
        return new AnnouncerAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

BridgeWebView::BridgeWebView(BridgeWebViewBridge& bridge, ConversationPageCallbacks callbacks,
                             double viewScale, QWidget* parent)
    : QWebEngineView(parent), m_bridge(bridge), m_viewScale(clampedScale(viewScale)) {
    setObjectName(QStringLiteral("conversationView"));
    setAccessibleName(QStringLiteral("Conversation"));
    m_openers.openExternal = [](const QUrl& url) { openWithDesktop(url); };
    m_openers.revealFile = [](const QString& path) {
        openWithDesktop(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    };

    // A profile of its own, kept in memory, so the guard applies to this page alone; it belongs to the
    // page, which the engine needs gone before its profile.
    auto* profile = new QWebEngineProfile();
    profile->setUrlRequestInterceptor(new ResourceOnlyGuard(profile));
    profile->scripts()->insert(withoutPeerConnections());
    auto* page = new Page(profile, this);
    profile->setParent(page);
    denyPageTheOutside(*page->settings());
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    // Transparent: the window's background shows through the page.
    page->setBackgroundColor(Qt::transparent);

    static const bool announcerKnown = [] {
        QAccessible::installFactory(announcerAccessible);
        return true;
    }();
    (void)announcerKnown;
    m_announcer = new Announcer(this);
    // Named by what it tells alone, not for the conversation as the view's other widgets are.
    m_announcer->setAccessibleName(QString());
    m_channelObject = new ConversationPageChannel(page);
    setCallbacks(std::move(callbacks));
    auto* channel = new QWebChannel(page);
    channel->registerObject(ConversationPageChannel::kObjectName, m_channelObject);
    page->setWebChannel(channel);

    setPage(page);
    connect(page, &QWebEnginePage::loadFinished, this, &BridgeWebView::pageLoaded);
    connect(&m_bridge, &BridgeWebViewBridge::updated, this, &BridgeWebView::snapshotPublished);
    page->load(kPageUrl);
}

BridgeWebView::~BridgeWebView() = default;

QString BridgeWebView::announcement() const {
    return m_announcer->accessibleName();
}

void BridgeWebView::setCallbacks(ConversationPageCallbacks callbacks) {
    callbacks.onCopy = [](const QString& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };
    callbacks.onAnnounce = [announcer = QPointer<QWidget>(m_announcer)](const QString& text) {
        if (announcer)
            static_cast<Announcer*>(announcer.data())->tell(text);
    };
    m_channelObject->setCallbacks(std::move(callbacks));
}

void BridgeWebView::setLinkOpeners(LinkOpeners openers) {
    m_openers = std::move(openers);
}

void BridgeWebView::setViewScale(double scale) {
    const double clamped = clampedScale(scale);
    if (std::abs(clamped - m_viewScale) <= 0.001)
        return;
    m_viewScale = clamped;
    pushViewScale();
}

void BridgeWebView::setConversationBackground(BridgeConversationBackground background, int revision) {
    if (background == m_background && revision == m_backgroundRevision)
        return;
    m_background = background;
    m_backgroundRevision = revision;
    pushBackground();
}

void BridgeWebView::childEvent(QChildEvent* event) {
    QWebEngineView::childEvent(event);
    // The engine's widget that takes the keys (the focus proxy, which may come at any time) is the stop
    // of the Tab key: it is named for the conversation, as the view is.
    if (event->added() && event->child()->isWidgetType())
        static_cast<QWidget*>(event->child())->setAccessibleName(accessibleName());
    // Polished, the widget is whole (as it is added, it may still be under construction).
    if (event->polished())
        keepPageRenderWindowOutOfTopLevels(event->child());
}

void BridgeWebView::changeEvent(QEvent* event) {
    QWebEngineView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        pushAppearance();
}

void BridgeWebView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    const QPoint global = event->globalPos();
    // What the page holds at the point (the message, a code block) is the page's to say, in a moment.
    const QPoint at = event->pos();
    if (!m_isReady) {
        showMenu(global, {});
        return;
    }
    page()->runJavaScript(QStringLiteral("window.bridgeContextAt(%1,%2)").arg(at.x()).arg(at.y()),
                          [view = QPointer<BridgeWebView>(this), global](const QVariant& result) {
                              if (view)
                                  view->showMenu(global, result.toMap());
                          });
}

void BridgeWebView::showMenu(const QPoint& globalPosition, const QVariantMap& placeInPage) {
    using Edit = QWebEngineContextMenuRequest::EditFlag;
    ConversationMenuPlace place;
    place.message = placeInPage.value(QStringLiteral("message")).toString();
    place.code = placeInPage.value(QStringLiteral("code")).toString();
    if (const QWebEngineContextMenuRequest* request = lastContextMenuRequest()) {
        place.selection = request->selectedText();
        place.inComposer = request->isContentEditable();
        const auto flags = request->editFlags();
        place.canUndo = flags.testFlag(Edit::CanUndo);
        place.canRedo = flags.testFlag(Edit::CanRedo);
        place.canCut = flags.testFlag(Edit::CanCut);
        place.canPaste = flags.testFlag(Edit::CanPaste);
    }
    ConversationMenuActions actions;
    actions.copy = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    actions.selectTranscript = [this] { run(QStringLiteral("window.bridgeSelectTranscript();")); };
    actions.editComposer = [this](ComposerEdit edit) {
        static const QWebEnginePage::WebAction webActions[] = {
            QWebEnginePage::Undo, QWebEnginePage::Redo,  QWebEnginePage::Cut,
            QWebEnginePage::Copy, QWebEnginePage::Paste, QWebEnginePage::SelectAll};
        page()->triggerAction(webActions[int(edit)]);
    };
    makeConversationMenu(place, std::move(actions), this)->popup(globalPosition);
}

void BridgeWebView::snapshotPublished() {
    // Before the load nothing is encoded: the load delivers the latest snapshot once.
    if (!m_isReady)
        return;
    const auto& snapshot = m_bridge.latestSnapshot();
    if (!snapshot)
        return;
    m_pendingUpdate = updateScript(*snapshot, m_bridge.unchangedRows());
    pushState();
}

void BridgeWebView::pageLoaded(bool ok) {
    if (m_isReady)
        return;
    if (!ok) {
        qCWarning(lcConversationPage) << "The conversation page did not load";
        return;
    }
    m_isReady = true;
    if (const auto& snapshot = m_bridge.latestSnapshot())
        m_pendingUpdate = updateScript(*snapshot, std::nullopt);
    pushAppearance();
    pushViewScale();
    pushBackground();
    pushState();
    if (std::exchange(m_focusesComposerOnLoad, false))
        run(QStringLiteral("window.bridgeFocusComposer();"));
}

void BridgeWebView::focusComposer() {
    setFocus(Qt::OtherFocusReason);
    if (!m_isReady) {
        m_focusesComposerOnLoad = true;
        return;
    }
    run(QStringLiteral("window.bridgeFocusComposer();"));
}

void BridgeWebView::pushState() {
    if (!m_isReady || !m_pendingUpdate)
        return;
    run(*m_pendingUpdate);
}

QString BridgeWebView::updateScript(const BridgeWebViewBridge::Snapshot& snapshot,
                                    std::optional<qsizetype> unchangedRows) {
    const auto whole = [&] {
        const QString payload = ConversationPayload::makePayloadJSON(snapshot);
        // The page's initial state holds none of the rows: the next update is whole again.
        m_pageHoldsRows = payload != ConversationPayload::fallbackJSON;
        return ConversationPayload::bridgeUpdateCall(payload);
    };
    if (!m_pageHoldsRows || !unchangedRows)
        return whole();
    QList<QByteArray> changed;
    try {
        for (qsizetype i = *unchangedRows; i < snapshot.entries.size(); ++i)
            changed.append(ConversationPayload::makeWebEntry(snapshot.entries[i], snapshot.activeProfileTitle,
                                                             snapshot.activeProviderTitle));
    } catch (...) {
        // A row the page cannot be given: the whole payload decides what the page shows.
        return whole();
    }
    BridgeWebViewBridge::Snapshot withoutEntries = snapshot;
    withoutEntries.entries.clear();
    const QString rest = ConversationPayload::makePayloadJSON(withoutEntries);
    static const QString emptyEntries = QStringLiteral("{\"entries\":[]");
    if (!rest.startsWith(emptyEntries))
        return whole();
    return QStringLiteral("window.bridgePatch(%1,[").arg(*unchangedRows) +
           QString::fromUtf8(changed.join(',')) + QStringLiteral("],") + rest + QStringLiteral(");");
}

QSet<QString> BridgeWebView::listedAttachmentPaths() const {
    QSet<QString> paths;
    const auto& snapshot = m_bridge.latestSnapshot();
    if (!snapshot)
        return paths;
    for (const auto& entry : snapshot->entries) {
        if (!entry.surface)
            continue;
        for (const auto& attachment : entry.surface->attachments)
            if (attachment.fileURL.isLocalFile())
                paths.insert(QDir::cleanPath(attachment.fileURL.toLocalFile()));
    }
    return paths;
}

void BridgeWebView::pushViewScale() {
    if (m_isReady)
        run(ConversationPayload::bridgeSetViewScaleCall(m_viewScale));
}

void BridgeWebView::pushBackground() {
    if (m_isReady)
        run(ConversationPayload::bridgeSetBackgroundCall(pageBackgroundValue(m_background)));
}

void BridgeWebView::pushAppearance() {
    if (m_isReady)
        run(paletteIsDark(palette()) ? QStringLiteral("window.bridgeSetAppearance(\"dark\");")
                                     : QStringLiteral("window.bridgeSetAppearance(\"light\");"));
}

void BridgeWebView::run(const QString& script) {
    if (QWebEnginePage* current = page())
        current->runJavaScript(script);
}

BridgeWebView::LinkDecision BridgeWebView::decideLink(const QUrl& url,
                                                      const QSet<QString>& listedAttachmentPaths) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("mailto"))
        return LinkDecision::openExternally;
    if (url.isLocalFile() && listedAttachmentPaths.contains(QDir::cleanPath(url.toLocalFile())))
        return LinkDecision::revealInFileManager;
    return LinkDecision::ignore;
}

void BridgeWebView::linkClicked(const QUrl& url) {
    switch (decideLink(url, listedAttachmentPaths())) {
    case LinkDecision::openExternally:
        if (m_openers.openExternal)
            m_openers.openExternal(url);
        break;
    case LinkDecision::revealInFileManager:
        if (m_openers.revealFile)
            m_openers.revealFile(QDir::cleanPath(url.toLocalFile()));
        break;
    case LinkDecision::ignore:
        qCDebug(lcConversationPage) << "Ignored a link of the conversation page:" << url.scheme();
        break;
    }
}

} // namespace corvane

#include "BridgeWebView.moc"
