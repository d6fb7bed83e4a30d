#pragma once

#include <QString>
#include <optional>

namespace corvane {

// What the window's toolbar and the page say the conversation is doing. The controller moves among idle,
// answering and waitingForInput; working is drawn like the others when it arrives.
enum class BridgeConversationActivityState { idle, answering, working, waitingForInput };

QString toString(BridgeConversationActivityState state);
std::optional<BridgeConversationActivityState> parseBridgeConversationActivityState(const QString& raw);
// The toolbar's caption; none while idle.
std::optional<QString> localizedTitle(BridgeConversationActivityState state);

} // namespace corvane
