#include "Inspector/InspectorFilesTab.h"

#include "Inspector/BridgeInspectorModel.h"
#include "Inspector/InspectorChrome.h"
#include "Localization/LocalizedText.h"
#include "Shell/CorvaneTheme.h"
#include "Shell/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

InspectorFilesTab::InspectorFilesTab(BridgeInspectorModel& model, QWidget* parent)
    : ThemedWidget(parent), m_model(model),
      m_title(new QLabel(localizedText(QStringLiteral("inspector.files.title")))),
      m_refreshButton(InspectorChrome::refreshButton(
          QStringLiteral("filesRefreshButton"), localizedText(QStringLiteral("inspector.files.refresh")))),
      m_noProject(
          InspectorChrome::emptyStateText(localizedText(QStringLiteral("inspector.noProjectDetail")))),
      m_empty(InspectorChrome::emptyStateText(localizedText(QStringLiteral("inspector.files.empty")))) {
    setObjectName(QStringLiteral("inspectorFilesTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 12, 0);
    m_title->setFont(Typography::font(12, Typography::Weight::bold));
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_refreshButton);
    layout->addLayout(header);
    layout->addWidget(m_noProject, 1);
    layout->addWidget(m_empty, 1);
    connect(m_refreshButton, &QToolButton::clicked, this, [this] { m_model.refreshFileTree(); });
    connect(&m_model, &BridgeInspectorModel::changed, this, [this] { rebuild(); });
    rebuild();
    themeReady();
}

void InspectorFilesTab::applyTheme(bool dark) {
    InspectorChrome::retintSymbolButton(m_refreshButton, dark);
    Typography::setColour(m_title, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark));
}

void InspectorFilesTab::rebuild() {
    const bool hasProject = m_model.project().has_value();
    m_refreshButton->setEnabled(hasProject);
    m_noProject->setVisible(!hasProject);
    m_empty->setVisible(hasProject);
}

} // namespace corvane
