/*
 * Converts activity states to and from their raw text and looks up their captions. One table
 * serves both directions and also supplies the end of the caption key, so changing a text there
 * changes which caption is found.
 */
#include "Conversation/BridgeConversationActivityState.h"

#include "Localization/LocalizedText.h"
#include "Platform/EnumTexts.h"

namespace corvane {

namespace {
constexpr EnumTexts<BridgeConversationActivityState, 4> texts{{{
    {BridgeConversationActivityState::idle, "idle"},
    {BridgeConversationActivityState::answering, "answering"},
    {BridgeConversationActivityState::working, "working"},
    {BridgeConversationActivityState::waitingForInput, "waitingForInput"},
}}};
} // namespace

QString toString(BridgeConversationActivityState state) {
    return texts.text(state);
}

std::optional<BridgeConversationActivityState> parseBridgeConversationActivityState(const QString& raw) {
    return texts.parse(raw);
}

std::optional<QString> localizedTitle(BridgeConversationActivityState state) {
    if (state == BridgeConversationActivityState::idle)
        return std::nullopt;
    // For `working` the key is "content.activity.working".
    const QString key = QStringLiteral("content.activity.") + toString(state);
    return localizedText(key);
}

} // namespace corvane
