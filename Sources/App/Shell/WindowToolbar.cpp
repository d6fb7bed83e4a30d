/*
 * Builds the window's toolbar row and turns clicks on its buttons and menu rows into signals. It
 * reads the stored background to mark the current row but writes no settings itself. The
 * background menu is rebuilt each time it is about to open, whereas the inspector button changes
 * its wording only when the window reports the new state. Icons are drawn in the theme's ink
 * colour, so they are set again with each theme.
 */
#include "Shell/WindowToolbar.h"

#include "Conversation/BridgeConversationBackground.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/SymbolIcons.h"
#include "Localization/LocalizedText.h"
#include "Shell/BridgeWindowProjectTitleView.h"
#include "Shell/ShellSettings.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace corvane {

namespace {

// The button starts without a parent; adding it to the constructor's row layout makes the toolbar
// its owner. The title also serves as the accessible name, so a button built with an empty title
// needs both set later.
QToolButton* toolbarButton(const QString& objectName, const QString& title, const QString& tooltip) {
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setText(title);
    button->setToolTip(tooltip);
    button->setAccessibleName(title);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(16, 16));
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

WindowToolbar::WindowToolbar(BridgeWindowProjectTitleView* title, SettingsStore& settings, QWidget* parent)
    : ThemedWidget(parent), m_settings(settings), m_title(title),
      m_cleanup(toolbarButton(QStringLiteral("buildDataCleanupButton"),
                              localizedText(QStringLiteral("buildDataCleanup.toolbar")),
                              localizedText(QStringLiteral("buildDataCleanup.toolbar.help")))),
      m_background(toolbarButton(QStringLiteral("backgroundMenuButton"),
                                 localizedText(QStringLiteral("content.background.title")),
                                 localizedText(QStringLiteral("content.background.help")))),
      m_backgroundMenu(new QMenu(this)),
      m_inspector(toolbarButton(QStringLiteral("inspectorToggle"), QString(), QString())) {
    setObjectName(QStringLiteral("windowToolbar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 10, 4);
    row->setSpacing(6);
    // Only the title has a stretch factor, so it takes the spare width and the buttons stay at the
    // trailing edge.
    row->addWidget(m_title, 1, Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(m_cleanup);
    row->addWidget(m_background);
    row->addWidget(m_inspector);

    connect(m_cleanup, &QToolButton::clicked, this, &WindowToolbar::cleanupRequested);
    m_backgroundMenu->setObjectName(QStringLiteral("backgroundMenu"));
    m_background->setMenu(m_backgroundMenu);
    // A press opens the menu at once, so this button needs no clicked connection.
    m_background->setPopupMode(QToolButton::InstantPopup);
    // Filling on each opening keeps the check mark and the enabled rows in step with the settings
    // and the imported picture. The direct call that follows gives the menu its rows before it is
    // first opened.
    connect(m_backgroundMenu, &QMenu::aboutToShow, this, &WindowToolbar::fillBackgroundMenu);
    fillBackgroundMenu();
    connect(m_inspector, &QToolButton::clicked, this, &WindowToolbar::inspectorToggleRequested);
    // Gives the inspector button its first texts, as it was created with empty ones.
    setInspectorVisible(false);
    themeReady();
}

// The wording names what a click will do, not the current state: a visible inspector reads as
// "hide". A click only emits a signal, so the caller must report the outcome here or the text goes
// stale.
void WindowToolbar::setInspectorVisible(bool visible) {
    m_inspectorVisible = visible;
    const QString text = localizedText(visible ? QStringLiteral("content.inspector.hide")
                                               : QStringLiteral("content.inspector.show"));
    m_inspector->setText(text);
    m_inspector->setToolTip(text);
    m_inspector->setAccessibleName(text);
}

void WindowToolbar::fillBackgroundMenu() {
    // Removes the previous rows, which the menu owns; without this each opening would add another
    // set.
    m_backgroundMenu->clear();
    auto* group = new QActionGroup(m_backgroundMenu);
    group->setExclusive(true);
    const QString stored = ShellSettings::conversationBackground.read(m_settings);
    QAction* heading =
        m_backgroundMenu->addSection(localizedText(QStringLiteral("content.background.title")));
    heading->setObjectName(QStringLiteral("backgroundPickerTitle"));
    for (const BridgeConversationBackground background : allBridgeConversationBackgrounds()) {
        // One raw value serves as the title key's ending, the object name's ending, the comparison
        // with the stored choice and the signal's argument, so it has to match what the settings
        // hold.
        const QString raw = toString(background);
        const QString titleKey = QStringLiteral("content.background.") + raw;
        QAction* row = m_backgroundMenu->addAction(localizedText(titleKey));
        row->setObjectName(QStringLiteral("background.") + raw);
        row->setCheckable(true);
        // If the stored value matches none of the backgrounds, no row is checked.
        row->setChecked(raw == stored);
        // The imported picture can be chosen only once it exists.
        row->setEnabled(isAvailable(background));
        group->addAction(row);
        // triggered fires on activation and not on setChecked, so building the menu emits nothing.
        // The raw value is captured by copy because the loop variable is gone by then.
        connect(row, &QAction::triggered, this, [this, raw] { emit backgroundChosen(raw); });
    }
    m_backgroundMenu->addSeparator();
    // This icon takes its colour while the menu is filled, so a theme change shows at the next
    // opening; applyTheme leaves it alone.
    QAction* choose = m_backgroundMenu->addAction(
        SymbolIcons::icon(QStringLiteral("folder"), CorvaneTheme::color(CorvaneTheme::Colour::ink, this)),
        localizedText(QStringLiteral("content.background.chooseFile")));
    choose->setObjectName(QStringLiteral("chooseBackgroundFile"));
    connect(choose, &QAction::triggered, this, &WindowToolbar::chooseBackgroundRequested);
}

void WindowToolbar::applyTheme(bool dark) {
    const QColor ink = CorvaneTheme::color(CorvaneTheme::Colour::ink, dark);
    m_cleanup->setIcon(SymbolIcons::icon(QStringLiteral("Broom"), ink));
    m_background->setIcon(SymbolIcons::icon(QStringLiteral("photo.on.rectangle.angled"), ink));
    m_inspector->setIcon(SymbolIcons::icon(QStringLiteral("sidebar.right"), ink));
}

} // namespace corvane
