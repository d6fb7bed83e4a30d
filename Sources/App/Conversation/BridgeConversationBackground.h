#pragma once

#include <QByteArray>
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
// read the data folder), or none for no wallpaper (or an imported file that is no picture). The imported
// picture is handed over at the size an import stores, whatever the file holds (a file put there by hand, or
// by an older version).
std::optional<QString> pageBackgroundValue(BridgeConversationBackground background);

// The longer side of a background picture as stored and shown.
inline constexpr int backgroundMaximumSide = 2048;
// The picture decoded with its orientation applied and at most `maximumSide` pixels on its longer side
// (decoders that can scale do so while reading, so a huge picture never sits in memory at full size),
// encoded as PNG; nothing when it is no picture.
std::optional<QByteArray> boundedBackgroundPNG(const QString& imagePath,
                                               int maximumSide = backgroundMaximumSide);

} // namespace corvane
