/*
 * Puts the model's file tree in a pane with a header and two replacement texts. Data comes in one
 * way: the model's changed signal runs rebuild, which picks what is visible and hands the tree
 * view new rows only when needed. The user's actions go the other way, as calls on the model for
 * refresh, folds and preview, so the pane keeps no state of its own beyond the last tree revision
 * it showed.
 */
#include "Inspector/InspectorFilesTab.h"

#include "Diff/FileTreeView.h"
#include "Inspector/BridgeInspectorModel.h"
#include "Inspector/InspectorChrome.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

InspectorFilesTab::InspectorFilesTab(BridgeInspectorModel& model, QWidget* parent)
    : ThemedWidget(parent), m_model(model),
      m_title(new QLabel(localizedText(QStringLiteral("inspector.files.tab")))),
      m_refreshButton(InspectorChrome::refreshButton(
          QStringLiteral("filesRefreshButton"), localizedText(QStringLiteral("inspector.files.refresh")))),
      m_noProject(
          InspectorChrome::emptyStateText(localizedText(QStringLiteral("inspector.noProjectDetail")))),
      m_empty(InspectorChrome::emptyStateText(localizedText(QStringLiteral("inspector.files.empty")))),
      m_list(new QWidget), m_sectionTitle(new QLabel(localizedText(QStringLiteral("inspector.files.title")))),
      m_tree(new FileTreeView) {
    setObjectName(QStringLiteral("inspectorFilesTab"));
    m_noProject->setObjectName(QStringLiteral("filesNoProject"));
    m_empty->setObjectName(QStringLiteral("filesEmpty"));
    m_list->setObjectName(QStringLiteral("filesList"));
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
    // Both texts and the list get the same stretch, so whichever one is visible fills the space
    // below the header.
    layout->addWidget(m_noProject, 1);
    layout->addWidget(m_empty, 1);

    auto* list = new QVBoxLayout(m_list);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(4);
    m_sectionTitle->setFont(Typography::font(11, Typography::Weight::bold));
    m_sectionTitle->setContentsMargins(12, 2, 12, 0);
    list->addWidget(m_sectionTitle);
    list->addWidget(m_tree, 1);
    layout->addWidget(m_list, 1);

    connect(m_refreshButton, &QToolButton::clicked, this, [this] { m_model.refreshFileTree(); });
    // The fold is stored in the model, whose set rebuild later compares with the view's own; when
    // the two agree the rows are not made again.
    connect(m_tree, &FileTreeView::expansionChanged, this,
            [this](const QString& id, bool expanded) { m_model.setFileExpanded(id, expanded); });
    connect(m_tree, &FileTreeView::previewRequested, this,
            [this](const BridgeInspectorFileNode& node) { m_model.setPreviewItem(node); });
    connect(&m_model, &BridgeInspectorModel::changed, this, [this] { rebuild(); });
    // The connection above hears only later changes, so the model's present state has to be read
    // once here.
    rebuild();
    themeReady();
}

void InspectorFilesTab::applyTheme(bool dark) {
    InspectorChrome::retintSymbolButton(m_refreshButton, dark);
    Typography::setColour(m_title, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark));
    Typography::setColour(m_sectionTitle, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark));
}

void InspectorFilesTab::rebuild() {
    const bool hasProject = m_model.project().has_value();
    const bool hasItems = hasProject && !m_model.fileItems().isEmpty();
    m_refreshButton->setEnabled(hasProject);
    // Exactly one of the three is visible: no project gives the first text, a project without
    // items the second, and a project with items the list.
    m_noProject->setVisible(!hasProject);
    m_empty->setVisible(hasProject && !hasItems);
    m_list->setVisible(hasItems);
    // Rows are made again only for a new tree: a fold or another change of the pane leaves them be.
    if (m_model.fileTreeRevision() != m_shownRevision) {
        // The shown revision starts at 0, so a model already at 3 fills the view on the first
        // call, while one still at 0 leaves it alone unless the folds differ.
        m_shownRevision = m_model.fileTreeRevision();
        m_tree->setItems(m_model.fileItems(), m_model.expandedFileIDs());
    } else if (m_tree->expandedIDs() != m_model.expandedFileIDs()) {
        // The model dropped the folds (another project): the rows follow.
        m_tree->setItems(m_model.fileItems(), m_model.expandedFileIDs());
    }
}

} // namespace corvane
