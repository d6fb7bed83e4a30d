#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace corvane {

class BridgeGitInfoPill;
class FlowLayout;
struct BridgeGitRepositorySnapshot;

// The top of the git tab: the repository's folder name and current branch, then the upstream pill and the
// ahead and behind badges in a wrapping row. A new snapshot changes the texts in place.
class BridgeGitSourceControlHeaderView : public QWidget {
    Q_OBJECT
public:
    explicit BridgeGitSourceControlHeaderView(QWidget* parent = nullptr);

    void setSnapshot(const BridgeGitRepositorySnapshot& snapshot);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyColours();
    void elideTexts();

    QWidget* m_repositoryLine = nullptr;
    QLabel* m_symbol;
    QLabel* m_repositoryName;
    QLabel* m_branchTitle;
    QWidget* m_status;
    FlowLayout* m_statusLayout;
    BridgeGitInfoPill* m_upstream;
    BridgeGitInfoPill* m_ahead;
    BridgeGitInfoPill* m_behind;
    QString m_fullRepositoryName;
    QString m_fullBranchTitle;
    std::optional<QString> m_upstreamName;
    qint64 m_aheadCount = 0;
    qint64 m_behindCount = 0;
    bool m_applied = false;
};

} // namespace corvane
