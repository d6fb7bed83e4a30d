#pragma once

#include "GitPanel/BridgeGitNavigatorMode.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// The inspector's three tabs, in the order the tab row shows them.
enum class BridgeInspectorTab { files, git, terminal };

QString toString(BridgeInspectorTab tab);
// Exact, case-sensitive match of the stored text; anything else names no tab.
std::optional<BridgeInspectorTab> parseBridgeInspectorTab(const QString& text);
QList<BridgeInspectorTab> allInspectorTabs();
QString inspectorTabTitle(BridgeInspectorTab tab);
// The symbol's name in the bundled icon set.
QString inspectorTabSymbol(BridgeInspectorTab tab);

QString toString(BridgeGitNavigatorMode mode);
std::optional<BridgeGitNavigatorMode> parseBridgeGitNavigatorMode(const QString& text);
QList<BridgeGitNavigatorMode> allGitNavigatorModes();
QString gitNavigatorModeTitle(BridgeGitNavigatorMode mode);

} // namespace corvane
