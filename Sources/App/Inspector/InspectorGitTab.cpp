#include "Inspector/InspectorGitTab.h"

#include "Inspector/BridgeInspectorModel.h"
#include "Inspector/InspectorChrome.h"
#include "Inspector/InspectorFeedbackRow.h"
#include "Inspector/InspectorSegmentedPicker.h"
#include "Inspector/InspectorSpinner.h"
#include "Localization/LocalizedText.h"
#include "Shell/CorvaneTheme.h"
#include "Shell/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {
namespace {
QString text(const char* key) {
    return localizedText(QString::fromLatin1(key));
}
} // namespace

InspectorGitTab::InspectorGitTab(BridgeInspectorModel& model, QWidget* parent)
    : ThemedWidget(parent), m_model(model), m_title(new QLabel(text("inspector.git.tab"))),
      m_refreshing(new InspectorSpinner(12)),
      m_refreshButton(
          InspectorChrome::refreshButton(QStringLiteral("gitRefreshButton"), text("inspector.git.refresh"))),
      m_states(new QStackedLayout),
      m_noProject(InspectorChrome::emptyStateText(text("inspector.noProjectDetail"))),
      m_notRepository(InspectorChrome::emptyStateText(text("inspector.git.notRepository"))),
      m_loading(new QWidget), m_repository(new QScrollArea), m_branchTitle(new QLabel), m_summary(new QLabel),
      m_feedback(new InspectorFeedbackRow),
      m_navigator(new InspectorSegmentedPicker({{QStringLiteral("gitNavigator.changes"),
                                                 gitNavigatorModeTitle(BridgeGitNavigatorMode::changes),
                                                 {}},
                                                {QStringLiteral("gitNavigator.repositories"),
                                                 gitNavigatorModeTitle(BridgeGitNavigatorMode::repositories),
                                                 {}}},
                                               6, 0.34)) {
    setObjectName(QStringLiteral("inspectorGitTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 12, 0);
    m_title->setFont(Typography::font(12, Typography::Weight::bold));
    header->addWidget(m_title);
    header->addStretch(1);
    m_refreshing->setObjectName(QStringLiteral("gitRefreshingIndicator"));
    header->addWidget(m_refreshing);
    header->addWidget(m_refreshButton);
    layout->addLayout(header);

    auto* loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addWidget(new InspectorSpinner(22), 0, Qt::AlignCenter);
    m_loading->setObjectName(QStringLiteral("gitLoading"));
    m_noProject->setObjectName(QStringLiteral("gitNoProject"));
    m_notRepository->setObjectName(QStringLiteral("gitNotRepository"));

    m_repository->setObjectName(QStringLiteral("gitRepository"));
    m_repository->setWidgetResizable(true);
    m_repository->setFrameShape(QFrame::NoFrame);
    m_repository->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    m_repository->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(10);
    m_branchTitle->setObjectName(QStringLiteral("gitBranchTitle"));
    m_branchTitle->setFont(Typography::headline());
    m_branchTitle->setContentsMargins(12, 2, 12, 0);
    m_summary->setObjectName(QStringLiteral("gitSummary"));
    m_summary->setFont(Typography::caption());
    m_summary->setWordWrap(true);
    m_summary->setContentsMargins(12, 0, 12, 0);
    column->addWidget(m_branchTitle);
    auto* feedbackHolder = new QHBoxLayout;
    feedbackHolder->setContentsMargins(12, 0, 12, 0);
    feedbackHolder->addWidget(m_feedback);
    column->addLayout(feedbackHolder);
    auto* navigatorHolder = new QHBoxLayout;
    navigatorHolder->setContentsMargins(12, 0, 12, 0);
    m_navigator->setObjectName(QStringLiteral("gitNavigatorPicker"));
    navigatorHolder->addWidget(m_navigator);
    column->addLayout(navigatorHolder);
    column->addWidget(m_summary);
    column->addStretch(1);
    m_repository->setWidget(content);
    // The scroll area paints its content opaque by default; the pane's own surface shows through instead.
    content->setAutoFillBackground(false);

    m_states->addWidget(m_noProject);
    m_states->addWidget(m_notRepository);
    m_states->addWidget(m_loading);
    m_states->addWidget(m_repository);
    layout->addLayout(m_states, 1);

    connect(m_refreshButton, &QToolButton::clicked, this, [this] { m_model.refreshGitAndMonitor(); });
    connect(m_feedback, &InspectorFeedbackRow::closeClicked, this,
            [this] { m_model.dismissGitCommandFeedback(); });
    connect(m_navigator, &InspectorSegmentedPicker::segmentClicked, this,
            [this](int index) { m_model.setSelectedGitNavigatorMode(allGitNavigatorModes().value(index)); });
    connect(&m_model, &BridgeInspectorModel::changed, this, [this] { rebuild(); });
    rebuild();
    themeReady();
}

void InspectorGitTab::applyTheme(bool dark) {
    InspectorChrome::retintSymbolButton(m_refreshButton, dark);
    Typography::setColour(m_title, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark));
    Typography::setColour(m_summary, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark));
    Typography::setColour(m_branchTitle, CorvaneTheme::color(CorvaneTheme::Colour::ink, dark));
}

void InspectorGitTab::rebuild() {
    const auto& snapshot = m_model.gitSnapshot();
    m_refreshButton->setEnabled(m_model.project().has_value());
    m_refreshing->setVisible(m_model.isGitRefreshing());
    if (!m_model.project())
        m_states->setCurrentWidget(m_noProject);
    else if (snapshot && !snapshot->isRepository)
        m_states->setCurrentWidget(m_notRepository);
    else if (!snapshot)
        m_states->setCurrentWidget(m_loading);
    else
        m_states->setCurrentWidget(m_repository);
    if (!snapshot || !snapshot->isRepository)
        return;
    m_branchTitle->setText(snapshot->branchTitle());
    m_feedback->setFeedback(m_model.gitCommandFeedback());
    m_navigator->setChosenIndex(int(allGitNavigatorModes().indexOf(m_model.selectedGitNavigatorMode())));
    const auto scoped = snapshot->scopedChanges();
    m_summary->setText(scoped.isEmpty() ? text("inspector.git.clean")
                                        : localizedText(QStringLiteral("inspector.git.uncommittedChanges")) +
                                              QStringLiteral(" · ") + QString::number(scoped.size()));
}

} // namespace corvane
