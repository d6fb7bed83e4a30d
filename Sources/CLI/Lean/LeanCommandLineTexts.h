#pragma once

// The usage lines of the memory commands, as shown after "Usage: ". They are the full program's texts:
// an agent must not be able to tell which build answered.
namespace corvane::lean::CommandLineTexts {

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

} // namespace corvane::lean::CommandLineTexts
