/*
 * Builds one clickable row for each command of sidebarCommands() and marks the one that matches
 * the sidebar's active token. The rows are made once, in the constructor; later changes reach them
 * through updateHighlights, which compares each stored command text with the token. A click hands
 * that same text to the sidebar.
 */
#include "Sidebar/SidebarCommandsSection.h"

#include "Kit/CorvaneCommandRow.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"
#include "Sidebar/BridgeSidebarView.h"
#include "Sidebar/HostingButton.h"
#include "Sidebar/ThemedLabel.h"
#include "Vocabulary/BridgeSlashCommand.h"

#include <QVBoxLayout>

namespace corvane {

SidebarCommandsSection::SidebarCommandsSection(BridgeSidebarView& sidebar, QWidget* parent)
    : QWidget(parent), m_sidebar(sidebar) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QFont headingFont = Typography::font(10, Typography::Weight::bold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    // Shown as looked up, not upper-cased.
    layout->addWidget(new ThemedLabel(localizedText(QStringLiteral("sidebar.commands.all")),
                                      CorvaneTheme::Colour::mutedInk, headingFont));
    for (const BridgeSlashCommand command : sidebarCommands()) {
        const QString text = QLatin1Char('/') + rawValue(command);
        auto* row = new CorvaneCommandRow(text, sidebarSubtitle(command), systemImage(command), false);
        auto* button = new HostingButton(row);
        button->setObjectName(QStringLiteral("command:") + text);
        // The text is captured by value, since the loop's variable is gone by the time of a click.
        connect(button, &QAbstractButton::clicked, this, [this, text] { m_sidebar.runCommand(text); });
        layout->addWidget(button);
        m_rows.append({text, row});
    }
    // The rows are made inactive, so a token that is already active when the panel is built needs
    // this pass to show.
    updateHighlights();
}

void SidebarCommandsSection::updateHighlights() {
    for (const auto& [command, row] : m_rows)
        row->setActive(m_sidebar.activeCommandToken() == command);
}

} // namespace corvane
