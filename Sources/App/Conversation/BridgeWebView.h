#pragma once

#include "Conversation/BridgeConversationBackground.h"
#include "Conversation/BridgeWebViewBridge.h"
#include "Conversation/ConversationPageChannel.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QVariant>
#include <QWebEngineView>
#include <functional>
#include <optional>

namespace corvane {

// Hosts the conversation page: every snapshot of the bridge becomes one `window.bridgeUpdate(` call once
// the page has loaded (a snapshot published earlier is delivered at load, once, as the latest), the view
// scale, the wallpaper and the palette's light or dark choice are pushed when they change, and the page's
// messages reach the window's callbacks through the web channel.
//
// The page is the application's own, compiled in: its requests stay inside the program's resources, it
// cannot read files or remote addresses, and it never navigates. A clicked link opens outside the page
// for http, https and mailto only; a file link only for an attachment the transcript lists, and then its
// folder is shown, the file never run.
class BridgeWebView : public QWebEngineView {
    Q_OBJECT

public:
    static inline const QUrl kPageUrl{QStringLiteral("qrc:/web/conversation/conversation.html")};
    static constexpr double kMinimumViewScale = 0.82;
    static constexpr double kMaximumViewScale = 1.24;

    struct LinkOpeners {
        std::function<void(const QUrl&)> openExternal;
        std::function<void(const QString& localPath)> revealFile;
    };

    BridgeWebView(BridgeWebViewBridge& bridge, ConversationPageCallbacks callbacks, double viewScale,
                  QWidget* parent = nullptr);
    ~BridgeWebView() override;

    bool isReady() const { return m_isReady; }
    // What the window last told a screen reader the page announced; empty before the first.
    QString announcement() const;
    // The window's callbacks, replaced whenever the window has new ones. Copying code stays the host's.
    void setCallbacks(ConversationPageCallbacks callbacks);
    // Clamped; a change under 0.001 sends nothing.
    void setViewScale(double scale);
    double viewScale() const { return m_viewScale; }
    // Sent again when the choice or its revision changes.
    void setConversationBackground(BridgeConversationBackground background, int revision);
    void setLinkOpeners(LinkOpeners openers);
    // Gives the keyboard to the composer: the page's input field, once the page is there.
    void focusComposer();

    // How the host answers a link the user clicked in the page.
    enum class LinkDecision { openExternally, revealInFileManager, ignore };
    static LinkDecision decideLink(const QUrl& url, const QSet<QString>& listedAttachmentPaths);

protected:
    void changeEvent(QEvent* event) override;
    void childEvent(QChildEvent* event) override;
    // The conversation's own menu (ConversationContextMenu.h) in place of the web engine's.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class Page;
    void snapshotPublished();
    void pageLoaded(bool ok);
    void pushState();
    void pushViewScale();
    void pushBackground();
    void pushAppearance();
    void linkClicked(const QUrl& url);
    void showMenu(const QPoint& globalPosition, const QVariantMap& placeInPage);
    void run(const QString& script);
    // The script that brings the page from what it holds to `snapshot`: the whole payload the first time
    // and whenever the bridge says the rows are to be drawn anew, otherwise only the rows after those the
    // page holds unchanged (`unchangedRows`), whatever the number of rows before them.
    QString updateScript(const BridgeWebViewBridge::Snapshot& snapshot,
                         std::optional<qsizetype> unchangedRows);
    // The links a click may open as files: the attachments the transcript shows now.
    QSet<QString> listedAttachmentPaths() const;

    BridgeWebViewBridge& m_bridge;
    QPointer<ConversationPageChannel> m_channelObject;
    std::optional<QString> m_pendingUpdate;
    // Whether the page holds the rows of the latest update it was sent.
    bool m_pageHoldsRows = false;
    bool m_isReady = false;
    bool m_focusesComposerOnLoad = false;
    double m_viewScale = 1.0;
    BridgeConversationBackground m_background = BridgeConversationBackground::standard;
    int m_backgroundRevision = 0;
    LinkOpeners m_openers;
    QWidget* m_announcer = nullptr;
};

} // namespace corvane
