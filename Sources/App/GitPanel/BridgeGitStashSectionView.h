#pragma once

#include "Git/BridgeGitRepositorySnapshot.h"
#include "Git/BridgeGitStashDetail.h"
#include "GitPanel/BridgeGitNewBranchPopover.h"

#include <QFrame>
#include <QPointer>

#include <functional>
#include <optional>

class QColor;
class QLabel;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class SteadyBannerSlot;

// What the stash section shows besides the snapshot: the inspector's selection, detail and texts.
struct BridgeGitStashSectionState {
    std::optional<QString> selectedStashID;
    std::optional<BridgeGitStashDetail> stashDetail;
    bool canCreate = false;
    QString createTitle;
    bool isRunning = false;
    bool isDetailLoading = false;
    std::optional<QString> errorText;
    std::optional<QString> detailErrorText;
};

struct BridgeGitStashSectionActions {
    std::function<void()> create;
    std::function<void(const BridgeGitStashEntry&)> inspect;
    std::function<void(const BridgeGitStashEntry&)> apply;
    std::function<void(const BridgeGitStashEntry&)> pop;
    std::function<void(const BridgeGitStashEntry&)> drop;
    std::function<void(const BridgeGitStashEntry&)> select;
    std::function<QString()> readStashMessage;
    std::function<void(const QString&)> writeStashMessage;
};

// A stash row's second line: branch, file count and date, or the no-meta text.
QString stashMetaText(const BridgeGitStashEntry& entry);

// The stash card of the changes navigator: the newest stashes as rows, the selected stash with its
// actions and loaded detail, file chips that open one file's part of the stash patch, and the popover
// that creates a stash. It is rebuilt only when what it shows changed.
class BridgeGitStashSectionView : public QFrame {
    Q_OBJECT
public:
    explicit BridgeGitStashSectionView(BridgeGitStashSectionActions actions, QWidget* parent = nullptr);

    void setState(const BridgeGitRepositorySnapshot& snapshot, const BridgeGitStashSectionState& state);
    QMenu* buildRowMenu(const BridgeGitStashEntry& entry);
    void showFileDiff(const QString& path);
    QWidget* diffPopover() const { return m_diffPopover; }
    BridgeGitNewBranchPopover* createPopover() const { return m_createPopover; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    // The steps of a rebuild, each adding its part to the new content's column.
    void addHeader(QVBoxLayout* column, const QColor& secondary);
    void addRows(QVBoxLayout* column, const QColor& secondary);
    void addActions(QVBoxLayout* column, BridgeGitStashEntry entry);
    QWidget* selectedCard(const BridgeGitStashEntry& entry);
    QWidget* detailCard(const BridgeGitStashEntry& entry);
    void openCreate();

    BridgeGitStashSectionActions m_actions;
    QList<BridgeGitStashEntry> m_entries;
    BridgeGitStashSectionState m_state;
    QString m_shownKey;
    QVBoxLayout* m_column;
    QWidget* m_content = nullptr;
    // Kept across rebuilds: its slot holds the rows and buttons below it still under the pointer.
    QLabel* m_errorLine;
    SteadyBannerSlot* m_errorSlot;
    QPointer<QWidget> m_diffPopover;
    QPointer<BridgeGitNewBranchPopover> m_createPopover;
};

} // namespace corvane
