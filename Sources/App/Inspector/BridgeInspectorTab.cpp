/*
 * Two constant tables pair each inspector tab and git navigator mode with its stored text and
 * title key, and each tab also with a symbol name. Conversions from an enum value look up its row
 * through the textOf overloads, while parsing and listing walk the tables directly, so one row
 * serves both directions.
 */
#include "Inspector/BridgeInspectorTab.h"

#include "Localization/LocalizedText.h"

namespace corvane {
namespace {

struct TabText {
    BridgeInspectorTab tab;
    const char* raw;
    const char* titleKey;
    const char* symbol;
};

// Row order is the order allInspectorTabs returns, and BridgeInspectorView turns a clicked
// segment's index back into a tab through that list: index 1 gives git. A new tab needs a row
// here, or it is neither listed nor parsed.
constexpr TabText tabTexts[] = {
    {BridgeInspectorTab::files, "files", "inspector.files.tab", "doc.on.doc"},
    {BridgeInspectorTab::git, "git", "inspector.git.tab", "arrow.triangle.branch"},
    {BridgeInspectorTab::terminal, "terminal", "inspector.terminal.tab", "terminal"},
};

struct ModeText {
    BridgeGitNavigatorMode mode;
    const char* raw;
    const char* titleKey;
};

constexpr ModeText modeTexts[] = {
    {BridgeGitNavigatorMode::changes, "changes", "inspector.git.navigator.changes"},
    {BridgeGitNavigatorMode::repositories, "repositories", "inspector.git.navigator.repositories"},
};

const TabText& textOf(BridgeInspectorTab tab) {
    for (const auto& text : tabTexts)
        if (text.tab == tab)
            return text;
    // Reached only by a value without a row; the first row keeps the returned reference valid.
    return tabTexts[0];
}

const ModeText& textOf(BridgeGitNavigatorMode mode) {
    for (const auto& text : modeTexts)
        if (text.mode == mode)
            return text;
    return modeTexts[0];
}

} // namespace

QString toString(BridgeInspectorTab tab) {
    return QString::fromLatin1(textOf(tab).raw);
}

std::optional<BridgeInspectorTab> parseBridgeInspectorTab(const QString& text) {
    for (const auto& entry : tabTexts)
        if (text == QLatin1String(entry.raw))
            return entry.tab;
    return std::nullopt;
}

QList<BridgeInspectorTab> allInspectorTabs() {
    QList<BridgeInspectorTab> tabs;
    for (const auto& entry : tabTexts)
        tabs.append(entry.tab);
    return tabs;
}

QString inspectorTabTitle(BridgeInspectorTab tab) {
    return localizedText(QString::fromLatin1(textOf(tab).titleKey));
}

QString inspectorTabSymbol(BridgeInspectorTab tab) {
    return QString::fromLatin1(textOf(tab).symbol);
}

QString toString(BridgeGitNavigatorMode mode) {
    return QString::fromLatin1(textOf(mode).raw);
}

std::optional<BridgeGitNavigatorMode> parseBridgeGitNavigatorMode(const QString& text) {
    // The comparison is exact and case-sensitive: "changes" matches the first row, while "Changes"
    // or an empty text runs through to nullopt, leaving the fallback to the caller.
    for (const auto& entry : modeTexts)
        if (text == QLatin1String(entry.raw))
            return entry.mode;
    return std::nullopt;
}

QList<BridgeGitNavigatorMode> allGitNavigatorModes() {
    QList<BridgeGitNavigatorMode> modes;
    for (const auto& entry : modeTexts)
        modes.append(entry.mode);
    return modes;
}

QString gitNavigatorModeTitle(BridgeGitNavigatorMode mode) {
    return localizedText(QString::fromLatin1(textOf(mode).titleKey));
}

} // namespace corvane
