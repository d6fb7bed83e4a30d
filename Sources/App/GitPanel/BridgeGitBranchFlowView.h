#pragma once

#include "Git/BridgeGitRepositorySnapshot.h"
#include "GitPanel/BridgeGitNewBranchPopover.h"

#include <QListView>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;

namespace corvane {

class BridgeGitCommitListModel;

class FlowLayout;

// What the branch flow hands on; every action is the inspector's.
struct BridgeGitBranchFlowActions {
    std::function<void(const BridgeGitCommit&)> selectCommit;
    std::function<void(const BridgeGitRef&)> selectRef;
    std::function<void(const QString& id)> copyID;
    std::function<void(const QString& commitID, const QString& title)> showChanges;
    std::function<void(const BridgeGitRef&)> mergeSelectedRef;
    std::function<void(const BridgeGitRef&)> rebaseSelectedRef;
    std::function<void(const BridgeGitCommit&)> cherryPick;
    std::function<void(const BridgeGitCommit&)> createTag;
    std::function<void()> loadMoreCommits;
    std::function<QString()> readNewTagName;
    std::function<void(const QString&)> writeNewTagName;
};

// The history list: uniform 76-pixel rows over the graph, painted row by row as they come into view. It is
// as tall as its rows and scrolls with the refs above it inside the flow's scroll area, which clips the
// painting to what is in view. Reaching the last row asks for older commits once per arrival.
class BridgeGitCommitListView : public QListView {
    Q_OBJECT
public:
    explicit BridgeGitCommitListView(QWidget* parent = nullptr);
    void setCanLoadMore(bool canLoadMore);
    std::function<void()> onReachEnd;
    void checkEnd();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool m_canLoadMore = false;
    bool m_endWasVisible = false;
    QString m_lastAskedAt;
};

// The branch flow: the header with the tag and commit counts, the local and remote ref chips, and the
// commit history with its graph.
class BridgeGitBranchFlowView : public QWidget {
    Q_OBJECT
public:
    explicit BridgeGitBranchFlowView(BridgeGitBranchFlowActions actions, QWidget* parent = nullptr);

    void setState(const BridgeGitRepositorySnapshot& snapshot, const std::optional<QString>& selectedCommitID,
                  const std::optional<QString>& selectedRefID, bool canLoadMoreCommits, bool isRunning);

    BridgeGitCommitListModel* commitModel() const { return m_model; }
    BridgeGitCommitListView* commitList() const { return m_list; }
    QMenu* buildCommitMenu(int row);
    QMenu* buildRefMenu(const BridgeGitRef& ref);
    BridgeGitNewBranchPopover* tagComposer() const { return m_tagComposer; }
    // The scroll area that holds the refs and the history together.
    QScrollArea* flowScroll() const { return m_scroll; }
    QPushButton* tagListButton() const { return m_tagButton; }
    // Opens the tag list, or closes it when it is open.
    void toggleTagList();
    QWidget* tagListPopover() const { return m_tagPopover; }

private:
    void rebuildRefRow(FlowLayout* layout, QLabel* empty, BridgeGitRefKind kind);
    void beginTagComposer(const BridgeGitCommit& commit);

    BridgeGitBranchFlowActions m_actions;
    BridgeGitRepositorySnapshot m_snapshot;
    std::optional<QString> m_selectedRefID;
    bool m_running = false;
    QPushButton* m_tagButton;
    QLabel* m_commitCount;
    QLabel* m_empty;
    QScrollArea* m_scroll;
    QWidget* m_refs;
    FlowLayout* m_localRefs;
    FlowLayout* m_remoteRefs;
    QLabel* m_localEmpty;
    QLabel* m_remoteEmpty;
    BridgeGitCommitListModel* m_model;
    BridgeGitCommitListView* m_list;
    QPointer<BridgeGitNewBranchPopover> m_tagComposer;
    QPointer<QWidget> m_tagPopover;
    QList<std::pair<QString, QString>> m_refRowKeys[2]; // what each ref row shows, to skip rebuilding it
};

} // namespace corvane
