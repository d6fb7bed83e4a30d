/*
 * Stacks the Telegram tile above the executors panel and derives the tile's texts and tint from
 * the stored bot token, the chat id and the bridge's state. refreshTelegramTile makes the tile on
 * its first call, from the constructor, and updates it in place on later ones. A click on the tile
 * runs /telegram through the sidebar.
 */
#include "Sidebar/SidebarConnectionsSection.h"

#include "Kit/CorvaneStatusTile.h"
#include "Kit/CorvaneTheme.h"
#include "Sidebar/BridgeSidebarView.h"
#include "Sidebar/ExecutorsPanel.h"
#include "Sidebar/HostingButton.h"
#include "Sidebar/SidebarBridge.h"
#include "Sidebar/TelegramTileState.h"
#include "Vocabulary/VocabularySettings.h"

#include <QVBoxLayout>

namespace corvane {

SidebarConnectionsSection::SidebarConnectionsSection(BridgeSidebarView& sidebar, QWidget* parent)
    : QWidget(parent), m_sidebar(sidebar), m_layout(new QVBoxLayout(this)),
      m_executors(new ExecutorsPanel(sidebar)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    m_executors->setObjectName(QStringLiteral("executorsPanel"));
    m_layout->addWidget(m_executors);
    refreshTelegramTile();
}

void SidebarConnectionsSection::refreshTelegramTile() {
    const SettingsStore& settings = m_sidebar.settings();
    // Only whether there is an error is passed on, not its text.
    const TelegramTileState state = TelegramTileState::from(
        VocabularySettings::telegramBotToken.read(settings),
        VocabularySettings::telegramChatID.read(settings), m_sidebar.bridge().isRunning(),
        m_sidebar.bridge().lastErrorMessage().has_value());
    const QColor tint = CorvaneTheme::color(
        state.isConfigured ? CorvaneTheme::Colour::accent : CorvaneTheme::Colour::mutedInk, this);
    if (!m_tile) {
        m_tileFace = new CorvaneStatusTile(QStringLiteral("Telegram"), state.value, state.detail, tint,
                                           QStringLiteral("paperplane.fill"));
        m_tile = new HostingButton(m_tileFace);
        m_tile->setObjectName(QStringLiteral("telegramTile"));
        connect(m_tile, &QAbstractButton::clicked, this,
                [this] { m_sidebar.runCommand(QStringLiteral("/telegram")); });
        // Index 0 puts the tile above the executors panel, which the constructor has already
        // added.
        m_layout->insertWidget(0, m_tile);
    } else {
        m_tileFace->setState(state.value, state.detail, tint);
        // Copied after setState, so that the button takes the name the face has by then.
        m_tile->setAccessibleName(m_tileFace->accessibleName());
    }
    // Set on both paths, so the property holds the tint last given to the face.
    m_tile->setProperty("tint", tint);
}

} // namespace corvane
