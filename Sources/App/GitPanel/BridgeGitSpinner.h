#pragma once

#include "Shell/CorvaneSpinner.h"

namespace corvane {

// The window's spinner as the git panel names it, so its tests and styles find it as "gitSpinner".
class BridgeGitSpinner : public CorvaneSpinner {
    Q_OBJECT
public:
    explicit BridgeGitSpinner(int diameter, QWidget* parent = nullptr);
};

} // namespace corvane
