/*
 * Shows the selected project, the model, the work profile and the bridge's state, all read from
 * the sidebar's bridge. The constructor builds the widgets with empty values and ends in refresh,
 * which fills them; later calls of refresh write new texts and colours into the same widgets. The
 * profile button opens a picker whose choice goes to the sidebar's pickWorkProfile and not into
 * the labels here, so the title shown changes with the next refresh.
 */
#include "Sidebar/SidebarContextSection.h"

#include "Kit/CorvaneTheme.h"
#include "Kit/ElidedLabel.h"
#include "Kit/SteadyBannerSlot.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"
#include "Sidebar/BridgeProfilePickerPopover.h"
#include "Sidebar/BridgeSidebarView.h"
#include "Sidebar/HostingButton.h"
#include "Sidebar/SidebarBridge.h"
#include "Sidebar/SidebarParts.h"
#include "Sidebar/ThemedLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

// The labels and rows made in this list have no parent yet: the layouts and the error slot in the
// body take them in.
SidebarContextSection::SidebarContextSection(BridgeSidebarView& sidebar, QWidget* parent)
    : QWidget(parent), m_sidebar(sidebar), m_projectLine(new ElidedLabel(QString(), 2)),
      m_modelRow(sidebar::contextRow(localizedText(QStringLiteral("sidebar.label.model")), QString(),
                                     QStringLiteral("contextModel"))),
      m_bridgeRow(sidebar::contextRow(localizedText(QStringLiteral("sidebar.label.bridge")), QString(),
                                      QStringLiteral("contextBridge"))),
      m_errorLine(new ThemedLabel(QString(), CorvaneTheme::Colour::danger, Typography::caption())),
      m_errorSlot(nullptr) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The outer layout adds no gap between the inner column and the error slot, whereas the inner
    // one puts 12 pixels between the project line and the rows.
    outer->setSpacing(0);
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    outer->addLayout(layout);
    m_projectLine->setObjectName(QStringLiteral("contextProject"));
    m_projectLine->setFont(Typography::caption());
    layout->addWidget(m_projectLine);

    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    rows->addWidget(m_modelRow);
    // Sets m_profileButton, which the next line needs.
    makeProfileButton();
    rows->addWidget(m_profileButton);
    rows->addWidget(m_bridgeRow);
    layout->addLayout(rows);

    // The whole text, wrapped: it says what to do, and a cut sentence would not. Its slot keeps what lies
    // below still while the pointer is on the column.
    m_errorLine->setObjectName(QStringLiteral("contextBridgeError"));
    m_errorLine->setWordWrap(true);
    m_errorLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Starts hidden; the refresh at the end shows it if the bridge already has an error.
    m_errorLine->hide();
    m_errorSlot = new SteadyBannerSlot(m_errorLine, this, 10);
    outer->addWidget(m_errorSlot);
    // Has to come last: it writes to the widgets made above, among them the profile row's labels,
    // which are null until makeProfileButton has run.
    refresh();
}

// The profile row's face: the label as looked up (not upper-cased), the profile's title and the
// up-and-down chevron of a menu.
void SidebarContextSection::makeProfileButton() {
    m_profileFace = new QWidget;
    auto* layout = new QHBoxLayout(m_profileFace);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QFont labelFont = Typography::font(10, Typography::Weight::bold);
    labelFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    auto* label = new ThemedLabel(localizedText(QStringLiteral("sidebar.label.profile")),
                                  CorvaneTheme::Colour::mutedInk, labelFont, m_profileFace);
    // The same width as the label column of sidebar::contextRow, so that the values of the three
    // rows line up. The two numbers have to change together, and so does the spacing of 10.
    label->setFixedWidth(58);
    m_profileTitle = new ElidedLabel(QString(), 1, m_profileFace);
    // Named like the value label of a contextRow, but this row is built by hand: refresh writes
    // the title directly and not through setContextRowValue.
    m_profileTitle->setObjectName(QStringLiteral("value"));
    m_profileTitle->setFont(Typography::font(13, Typography::Weight::semibold));
    m_profileChevron = new QLabel(m_profileFace);
    layout->addWidget(label, 0, Qt::AlignBaseline);
    layout->addWidget(m_profileTitle, 1, Qt::AlignBaseline);
    layout->addWidget(m_profileChevron, 0, Qt::AlignVCenter);
    m_profileButton = new HostingButton(m_profileFace);
    m_profileButton->setObjectName(QStringLiteral("workProfileButton"));
    m_profileButton->setToolTip(localizedText(QStringLiteral("sidebar.profile.help")));
    connect(m_profileButton, &QAbstractButton::clicked, this, &SidebarContextSection::toggleProfilePopover);
}

BridgeProfilePickerPopover* SidebarContextSection::profilePopover() const {
    // Null before the first opening, and again once the picker has been destroyed.
    return m_popover;
}

void SidebarContextSection::refresh() {
    const SidebarBridge& bridge = m_sidebar.bridge();
    const auto project = bridge.selectedProject();
    m_projectLine->setText(project ? project->path : localizedText(QStringLiteral("sidebar.noProject")));
    // The colour is resolved to a fixed value here, so it is set on each refresh: set once, it
    // would keep the old theme's ink after a change.
    m_projectLine->setColour(CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this));

    // The emptiness test does not trim: a model stored as blanks shows as blanks.
    const QString model = bridge.currentModel();
    sidebar::setContextRowValue(m_modelRow, localizedText(QStringLiteral("sidebar.label.model")),
                                model.isEmpty() ? localizedText(QStringLiteral("sidebar.model.default"))
                                                : model);

    const QString profileTitle =
        sidebar::workProfileText(bridge.selectedWorkProfile().id, QStringLiteral("title"));
    m_profileTitle->setText(profileTitle);
    m_profileTitle->setColour(CorvaneTheme::color(CorvaneTheme::Colour::ink, this));
    // Its colour is drawn into it, not read from the palette.
    m_profileChevron->setPixmap(SymbolIcons::pixmap(QStringLiteral("chevron.up.chevron.down"),
                                                    CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this),
                                                    9, devicePixelRatioF()));
    // One text for both the face and the button, so the two cannot differ. A label "Profile" and a
    // title "Writing" give "Profile: Writing".
    const QString profileName =
        localizedText(QStringLiteral("sidebar.label.profile")) + QStringLiteral(": ") + profileTitle;
    m_profileFace->setAccessibleName(profileName);
    m_profileButton->setAccessibleName(profileName);

    sidebar::setContextRowValue(m_bridgeRow, localizedText(QStringLiteral("sidebar.label.bridge")),
                                localizedText(bridge.isRunning() ? QStringLiteral("sidebar.bridge.running")
                                                                 : QStringLiteral("sidebar.bridge.stopped")));
    if (const auto error = bridge.lastErrorMessage()) {
        m_errorLine->setText(*error);
        m_errorLine->setAccessibleName(localizedText(QStringLiteral("sidebar.label.bridge")) +
                                       QStringLiteral(": ") + *error);
        m_errorLine->show();
    } else {
        // The old text stays in the hidden label, and the branch above replaces it before the line
        // is shown again.
        m_errorLine->hide();
    }
}

void SidebarContextSection::toggleProfilePopover() {
    // The pointer alone does not tell whether the picker is open: one that is closed but not yet
    // destroyed is still pointed at, and a click then has to open a new one.
    if (m_popover && m_popover->isVisible()) {
        closeProfilePopover();
        return;
    }
    if (!m_profileButton)
        return;
    // Made anew for each opening, so it starts from the profile selected now. m_popover follows
    // the new picker; an earlier one that still exists remains a child of this section.
    m_popover = new BridgeProfilePickerPopover(
        m_sidebar.bridge().selectedWorkProfile().id,
        [this](const WorkProfile& profile) { m_sidebar.pickWorkProfile(profile); }, this);
    sidebar::showPopover(m_popover, m_profileButton, sidebar::PopoverEdge::trailing);
}

void SidebarContextSection::closeProfilePopover() {
    // The pointer is not reset here, as it clears itself when the picker is destroyed. Without a
    // picker the call does nothing.
    if (m_popover)
        m_popover->close();
}

} // namespace corvane
