#pragma once

#include "GitPanel/BridgeGitNavigatorMode.h"

#include <QWidget>

#include <functional>

class QPushButton;

namespace corvane {

// The two-segment switch between the changes and the repositories navigator. The mode lives in the
// inspector: the picker draws what it is given and reports a click.
class BridgeGitNavigatorModePicker : public QWidget {
    Q_OBJECT
public:
    explicit BridgeGitNavigatorModePicker(std::function<void(BridgeGitNavigatorMode)> select,
                                          QWidget* parent = nullptr);

    void setSelection(BridgeGitNavigatorMode mode);
    BridgeGitNavigatorMode selection() const { return m_selection; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    std::function<void(BridgeGitNavigatorMode)> m_select;
    BridgeGitNavigatorMode m_selection = BridgeGitNavigatorMode::changes;
    QPushButton* m_segments[2];
};

} // namespace corvane
