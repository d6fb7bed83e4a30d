#include "Inspector/BridgeInspectorView.h"

#include "Localization/LocalizedText.h"

#include "Diff/FileTreeView.h"
#include "Inspector/InspectorFilesTab.h"
#include "Inspector/InspectorGitTab.h"
#include "Inspector/InspectorPreviewHost.h"
#include "Inspector/InspectorSegmentedPicker.h"
#include "Inspector/InspectorTerminalTab.h"
#include "Kit/CorvaneTheme.h"

#include <QPainter>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {
namespace {

QList<InspectorSegmentedPicker::Segment> tabSegments() {
    QList<InspectorSegmentedPicker::Segment> segments;
    for (const auto tab : allInspectorTabs())
        segments.append({QStringLiteral("inspectorTab.") + toString(tab), inspectorTabTitle(tab),
                         inspectorTabSymbol(tab)});
    return segments;
}

} // namespace

BridgeInspectorView::BridgeInspectorView(std::optional<RemoteProject> project,
                                         BridgeInspectorModel::Services services, QWidget* parent)
    : ThemedWidget(parent),
      m_model(std::make_unique<BridgeInspectorModel>(std::move(project), std::move(services))),
      m_tabPicker(new InspectorSegmentedPicker(tabSegments(), 7, 0.36)), m_content(new QStackedWidget),
      m_filesTab(new InspectorFilesTab(*m_model)), m_gitTab(new InspectorGitTab(*m_model)) {
    setObjectName(QStringLiteral("inspectorView"));
    setAccessibleName(localizedText(QStringLiteral("inspector.accessibleName")));
    setMinimumWidth(kMinimumWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 0, 0, 0);
    layout->setSpacing(0);
    auto* pickerHolder = new QVBoxLayout;
    pickerHolder->setContentsMargins(12, 12, 12, 12);
    m_tabPicker->setObjectName(QStringLiteral("inspectorTabPicker"));
    pickerHolder->addWidget(m_tabPicker);
    layout->addLayout(pickerHolder);
    m_content->addWidget(m_filesTab);
    m_content->addWidget(m_gitTab);
    layout->addWidget(m_content, 1);

    connect(m_tabPicker, &InspectorSegmentedPicker::segmentClicked, this, [this](int index) {
        const BridgeInspectorTab tab = allInspectorTabs().value(index);
        m_model->setSelectedTab(tab);
        // Chosen to type in: the shell takes the keys. A tab shown again at start-up takes nothing.
        if (tab == BridgeInspectorTab::terminal && m_terminalTab)
            m_terminalTab->focusTerminal();
    });
    connect(m_model.get(), &BridgeInspectorModel::selectedTabChanged, this, &BridgeInspectorView::showTab);
    showTab(m_model->selectedTab());
    m_previewHost = new InspectorPreviewHost(*m_model, this);
    // After the tab has handed the file to the model, which opens its window the first time.
    connect(m_filesTab->treeView(), &FileTreeView::previewRequested, m_previewHost,
            [host = m_previewHost](const BridgeInspectorFileNode& node) { host->bringFileForward(node.id); });
    themeReady();
}

BridgeInspectorView::~BridgeInspectorView() {
    // The tabs and the preview windows draw from the model: they go first, while it is whole, and hear
    // nothing more from it meanwhile. A rebuild now would parent new widgets into a window being torn down.
    const QSignalBlocker quiet(m_model.get());
    delete m_previewHost;
    delete m_content;
}

bool BridgeInspectorView::settleUnsavedEdits() {
    return m_previewHost->settleUnsavedEdits();
}

void BridgeInspectorView::showTab(BridgeInspectorTab tab) {
    m_tabPicker->setChosenIndex(int(allInspectorTabs().indexOf(tab)));
    switch (tab) {
    case BridgeInspectorTab::files:
        m_content->setCurrentWidget(m_filesTab);
        break;
    case BridgeInspectorTab::git:
        m_content->setCurrentWidget(m_gitTab);
        break;
    case BridgeInspectorTab::terminal:
        // The terminal's web engine starts with the first look at the tab, not with the pane.
        if (!m_terminalTab) {
            m_terminalTab = new InspectorTerminalTab(*m_model);
            m_content->addWidget(m_terminalTab);
        }
        m_content->setCurrentWidget(m_terminalTab);
        break;
    }
}

void BridgeInspectorView::applyTheme(bool) {
    update();
}

void BridgeInspectorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool dark = CorvaneTheme::isDark(palette());
    painter.fillRect(rect(), CorvaneTheme::color(CorvaneTheme::Colour::raised, dark));
    painter.fillRect(QRect(0, 0, 1, height()), CorvaneTheme::color(CorvaneTheme::Colour::border, dark));
}

void BridgeInspectorView::showEvent(QShowEvent* event) {
    ThemedWidget::showEvent(event);
    m_model->appear();
    showTab(m_model->selectedTab());
}

} // namespace corvane
