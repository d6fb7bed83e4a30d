#pragma once

#include <QString>

namespace corvane {

// The fixed texts the command-line program prints: its synopsis, the built-in usage (which the bridge
// also puts at the head of its delivery instructions) and the memory help.
namespace CommandLineTexts {

QString synopsis();
// Sixteen lines, no line end after the last.
QString applicationUsage();
// Twenty-six lines, no line end after the last.
QString memoryHelp();

// The usage line of each memory command, as shown after "Usage: ".
inline constexpr auto addUsage =
    "CorvaneCLI memory add <path> <content> [--tags <a,b>] [--expires <ISO-8601>]";
inline constexpr auto updateUsage =
    "CorvaneCLI memory update <path-or-id> [content] [--tags <a,b>] [--expires <ISO-8601>]";
inline constexpr auto supersedeUsage =
    "CorvaneCLI memory supersede <path-or-id> <content> [--path <new-path>] [--tags <a,b>]";
inline constexpr auto appendUsage = "CorvaneCLI memory append <topic> <text>";
inline constexpr auto writeUsage = "CorvaneCLI memory write <topic> <text>";
inline constexpr auto compactUsage = "CorvaneCLI memory compact <topic> <summary>";
inline constexpr auto recentTopicUsage = "CorvaneCLI memory recent-topic <topic>";
inline constexpr auto readUsage = "Usage: CorvaneCLI memory read <path-or-id> [--all] [--full]";
inline constexpr auto deleteUsage = "Usage: CorvaneCLI memory delete <path-or-id>";
inline constexpr auto exportUsage = "Usage: CorvaneCLI memory export <file>";
inline constexpr auto importUsage = "Usage: CorvaneCLI memory import <file>";
inline constexpr auto deliverUsage = "Usage: corvane deliver <file-path> --context <delivery-context>";

} // namespace CommandLineTexts

} // namespace corvane
