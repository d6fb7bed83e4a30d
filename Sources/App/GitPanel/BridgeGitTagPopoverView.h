#pragma once

#include "Git/BridgeGitRecords.h"

#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

struct BridgeGitRepositorySnapshot;

// The tag list's actions, both the inspector's.
struct BridgeGitTagActions {
    std::function<void(const QString& id)> copyID;
    std::function<void(const QString& commitID, const QString& title)> showChanges;
};

// One tag: its name in orange, the short commit id and the date below, and a menu that copies the tag's
// or the commit's id and opens the tagged commit's changes.
class BridgeGitTagChip : public QWidget {
    Q_OBJECT
public:
    BridgeGitTagChip(BridgeGitTag tag, BridgeGitTagActions actions, QWidget* parent = nullptr);

    const BridgeGitTag& tag() const { return m_tag; }
    // The chip's context menu; the caller shows it.
    QMenu* buildMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    BridgeGitTag m_tag;
    BridgeGitTagActions m_actions;
    QLabel* m_name;
    QLabel* m_detail;
};

// The content of the branch flow's tag list: a header with the tag count, then every tag of the snapshot
// in its order, or a short text when there is none. It is 260 points wide and its list at most 260 high.
class BridgeGitTagPopoverView : public QWidget {
    Q_OBJECT
public:
    BridgeGitTagPopoverView(const BridgeGitRepositorySnapshot& snapshot, BridgeGitTagActions actions,
                            QWidget* parent = nullptr);

    QList<BridgeGitTagChip*> chips() const;

private:
    QLabel* m_count;
    QLabel* m_empty = nullptr;
    QScrollArea* m_list = nullptr;
};

} // namespace corvane
