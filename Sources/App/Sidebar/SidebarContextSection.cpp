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
namespace {

// The profile row's face: the label as looked up (not upper-cased), the profile's title and the
// up-and-down chevron of a menu.
QWidget* profileFace(const QString& profileID) {
    auto* face = new QWidget;
    auto* layout = new QHBoxLayout(face);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QFont labelFont = Typography::font(10, Typography::Weight::bold);
    labelFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    auto* label = new ThemedLabel(localizedText(QStringLiteral("sidebar.label.profile")),
                                  CorvaneTheme::Colour::mutedInk, labelFont, face);
    label->setFixedWidth(58);
    const QString titleText = sidebar::workProfileText(profileID, QStringLiteral("title"));
    auto* title = new ElidedLabel(titleText, 1, face);
    title->setObjectName(QStringLiteral("value"));
    title->setFont(Typography::font(13, Typography::Weight::semibold));
    title->setColour(CorvaneTheme::color(CorvaneTheme::Colour::ink, face));
    auto* chevron = new QLabel(face);
    chevron->setPixmap(SymbolIcons::pixmap(QStringLiteral("chevron.up.chevron.down"),
                                           CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, face), 9,
                                           face->devicePixelRatioF()));
    layout->addWidget(label, 0, Qt::AlignBaseline);
    layout->addWidget(title, 1, Qt::AlignBaseline);
    layout->addWidget(chevron, 0, Qt::AlignVCenter);
    face->setAccessibleName(label->text() + QStringLiteral(": ") + titleText);
    return face;
}

} // namespace

SidebarContextSection::SidebarContextSection(BridgeSidebarView& sidebar, QWidget* parent)
    : QWidget(parent), m_sidebar(sidebar), m_layout(new QVBoxLayout),
      m_errorLine(new ThemedLabel(QString(), CorvaneTheme::Colour::danger, Typography::caption())),
      m_errorSlot(nullptr) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);
    outer->addLayout(m_layout);
    // The whole text, wrapped: it says what to do, and a cut sentence would not. It outlives the rows
    // drawn anew above it, and its slot keeps what lies below still while the pointer is on the column.
    m_errorLine->setObjectName(QStringLiteral("contextBridgeError"));
    m_errorLine->setWordWrap(true);
    m_errorLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorLine->hide();
    m_errorSlot = new SteadyBannerSlot(m_errorLine, this, 10);
    outer->addWidget(m_errorSlot);
    refresh();
}

BridgeProfilePickerPopover* SidebarContextSection::profilePopover() const {
    return m_popover;
}

void SidebarContextSection::clear() {
    sidebar::discardAll(m_layout);
    m_profileButton = nullptr;
}

void SidebarContextSection::refresh() {
    // The profile button is made anew: a keyboard user who chose a profile stays on it.
    const bool profileFocused = m_profileButton && m_profileButton->hasFocus();
    clear();
    const SidebarBridge& bridge = m_sidebar.bridge();
    const auto project = bridge.selectedProject();
    auto* projectLine = project ? static_cast<QWidget*>(new ElidedLabel(project->path, 2))
                                : new ThemedLabel(localizedText(QStringLiteral("sidebar.noProject")),
                                                  CorvaneTheme::Colour::mutedInk, Typography::caption());
    if (auto* elided = qobject_cast<ElidedLabel*>(projectLine)) {
        elided->setFont(Typography::caption());
        elided->setColour(CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this));
    }
    projectLine->setObjectName(QStringLiteral("contextProject"));
    m_layout->addWidget(projectLine);

    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(10);
    // The emptiness test does not trim: a model stored as blanks shows as blanks.
    const QString model = bridge.currentModel();
    rowsLayout->addWidget(
        sidebar::contextRow(localizedText(QStringLiteral("sidebar.label.model")),
                            model.isEmpty() ? localizedText(QStringLiteral("sidebar.model.default")) : model,
                            QStringLiteral("contextModel")));

    m_profileButton = new HostingButton(profileFace(bridge.selectedWorkProfile().id));
    m_profileButton->setObjectName(QStringLiteral("workProfileButton"));
    m_profileButton->setToolTip(localizedText(QStringLiteral("sidebar.profile.help")));
    connect(m_profileButton, &QAbstractButton::clicked, this, &SidebarContextSection::toggleProfilePopover);
    rowsLayout->addWidget(m_profileButton);

    rowsLayout->addWidget(
        sidebar::contextRow(localizedText(QStringLiteral("sidebar.label.bridge")),
                            localizedText(bridge.isRunning() ? QStringLiteral("sidebar.bridge.running")
                                                             : QStringLiteral("sidebar.bridge.stopped")),
                            QStringLiteral("contextBridge")));
    m_layout->addWidget(rows);
    if (const auto error = bridge.lastErrorMessage()) {
        m_errorLine->setText(*error);
        m_errorLine->setAccessibleName(localizedText(QStringLiteral("sidebar.label.bridge")) +
                                       QStringLiteral(": ") + *error);
        m_errorLine->show();
    } else {
        m_errorLine->hide();
    }
    if (profileFocused)
        m_profileButton->setFocus(Qt::OtherFocusReason);
}

void SidebarContextSection::toggleProfilePopover() {
    if (m_popover && m_popover->isVisible()) {
        closeProfilePopover();
        return;
    }
    if (!m_profileButton)
        return;
    m_popover = new BridgeProfilePickerPopover(
        m_sidebar.bridge().selectedWorkProfile().id,
        [this](const WorkProfile& profile) { m_sidebar.pickWorkProfile(profile); }, this);
    sidebar::showPopover(m_popover, m_profileButton, sidebar::PopoverEdge::trailing);
}

void SidebarContextSection::closeProfilePopover() {
    if (m_popover)
        m_popover->close();
}

} // namespace corvane
