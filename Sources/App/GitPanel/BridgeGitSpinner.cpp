/*
 * Gives the shared spinner an object name and changes nothing else.
 */
#include "GitPanel/BridgeGitSpinner.h"

namespace corvane {

BridgeGitSpinner::BridgeGitSpinner(int diameter, QWidget* parent) : CorvaneSpinner(diameter, parent) {
    setObjectName(QStringLiteral("gitSpinner"));
}

} // namespace corvane
