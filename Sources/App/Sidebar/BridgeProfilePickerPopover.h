#pragma once

#include "Vocabulary/WorkProfile.h"

#include <QFrame>
#include <functional>

namespace corvane {

// The work-profile picker: one card per built-in profile in catalogue order, the selected one marked,
// each click reported with the card's profile (the selected card's too). It changes nothing itself.
class BridgeProfilePickerPopover : public QFrame {
    Q_OBJECT
public:
    BridgeProfilePickerPopover(const QString& selectedID, std::function<void(const WorkProfile&)> onSelect,
                               QWidget* parent = nullptr);
};

} // namespace corvane
