#pragma once

#include "Shell/ThemedWidget.h"

class QLabel;
class QScrollArea;
class QStackedLayout;
class QToolButton;

namespace corvane {

class BridgeInspectorModel;
class InspectorFeedbackRow;
class InspectorSegmentedPicker;
class InspectorSpinner;

// The git tab: the header with its refresh button, then one of four states: no project, not a
// repository, the first load, or the repository with its banner and the navigator. The panel views
// (changes, stashes, repository outline, branch flow, action bar) take their places in the repository
// state.
class InspectorGitTab : public ThemedWidget {
    Q_OBJECT

public:
    explicit InspectorGitTab(BridgeInspectorModel& model, QWidget* parent = nullptr);

protected:
    void applyTheme(bool dark) override;

private:
    void rebuild();

    BridgeInspectorModel& m_model;
    QLabel* m_title;
    InspectorSpinner* m_refreshing;
    QToolButton* m_refreshButton;
    QStackedLayout* m_states;
    QWidget* m_noProject;
    QWidget* m_notRepository;
    QWidget* m_loading;
    QScrollArea* m_repository;
    QLabel* m_branchTitle;
    QLabel* m_summary;
    InspectorFeedbackRow* m_feedback;
    InspectorSegmentedPicker* m_navigator;
};

} // namespace corvane
