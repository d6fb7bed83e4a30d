#pragma once

#include <QString>
#include <QUrl>
#include <array>
#include <optional>

namespace corvane {

// The wallpaper behind the conversation: none, one of five pictures inside the program, or a picture the
// user imported into the data folder.
enum class BridgeConversationBackground {
    standard,
    bankTeller,
    visitationRoom,
    classroom,
    laborRally,
    aiPlanningMeeting,
    custom,
};

inline constexpr auto customConversationBackgroundFileName = "app.conversationBackground.png";

QString toString(BridgeConversationBackground background);
std::optional<BridgeConversationBackground> parseBridgeConversationBackground(const QString& raw);
const std::array<BridgeConversationBackground, 7>& allBridgeConversationBackgrounds();

// The picture: a resource of the program for the built-in ones (none when the program lacks it), the
// imported file only while it exists, none for standard.
std::optional<QUrl> imageURL(BridgeConversationBackground background);
// Built-in pictures count as available even when missing; the imported one only while its file exists.
bool isAvailable(BridgeConversationBackground background);
// The stored choice as the window shows it: unknown or unavailable choices show standard.
BridgeConversationBackground resolvedConversationBackground(const QString& raw);
// What the page is handed: a resource URL, the imported picture inline as a data URL (the page cannot
// read the data folder), or none for no wallpaper.
std::optional<QString> pageBackgroundValue(BridgeConversationBackground background);

} // namespace corvane
