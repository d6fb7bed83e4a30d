#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace corvane {

class BridgeProfilePickerPopover;
class BridgeSidebarView;
class ElidedLabel;
class HostingButton;
class SteadyBannerSlot;

// The context panel's content: the selected project's folder, the model in use, the work profile (a
// button that opens the picker) and whether the bridge runs, with why it failed under it: that line has a
// steady place, so its coming and going moves no card under the pointer.
// Its rows are made once and told their texts on each redraw (a theme change, the runtime's state moving
// on, another project): a row made anew stands nowhere until its layout has run, so the panel would go
// blank for a moment and a press on the profile button would lose its release.
class SidebarContextSection : public QWidget {
    Q_OBJECT
public:
    explicit SidebarContextSection(BridgeSidebarView& sidebar, QWidget* parent = nullptr);

    void refresh();
    // Opens the picker, or closes it when it is open.
    void toggleProfilePopover();
    void closeProfilePopover();
    BridgeProfilePickerPopover* profilePopover() const;
    HostingButton* workProfileButton() const { return m_profileButton; }

private:
    void makeProfileButton();

    BridgeSidebarView& m_sidebar;
    ElidedLabel* m_projectLine;
    QWidget* m_modelRow;
    QWidget* m_bridgeRow;
    HostingButton* m_profileButton = nullptr;
    QWidget* m_profileFace = nullptr;
    ElidedLabel* m_profileTitle = nullptr;
    QLabel* m_profileChevron = nullptr;
    QLabel* m_errorLine;
    SteadyBannerSlot* m_errorSlot;
    QPointer<BridgeProfilePickerPopover> m_popover;
};

} // namespace corvane
