#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace corvane {

class BridgeProfilePickerPopover;
class BridgeSidebarView;
class HostingButton;
class SteadyBannerSlot;

// The context panel's content: the selected project's folder, the model in use, the work profile (a
// button that opens the picker) and whether the bridge runs, with why it failed under it: that line has a
// steady place, so its coming and going moves no card under the pointer.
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
    void clear();

    BridgeSidebarView& m_sidebar;
    QVBoxLayout* m_layout;
    QLabel* m_errorLine;
    SteadyBannerSlot* m_errorSlot;
    HostingButton* m_profileButton = nullptr;
    QPointer<BridgeProfilePickerPopover> m_popover;
};

} // namespace corvane
