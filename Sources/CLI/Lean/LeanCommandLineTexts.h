/*
 * Holds the fixed wording the memory commands show when their arguments fall short, and the help
 * text, as compile-time constants. The usage lines come in two forms. Those handed to the
 * positional readers of MemoryArguments begin with the program name, because usageError puts
 * "Usage: " in front; those the command code wraps in a CLIError itself already carry the word. A
 * line that moves from one route to the other must change form with it.
 */
#pragma once

// The usage lines of the memory commands, as shown after "Usage: ", and the memory help. They are the full
// program's texts: an agent must not be able to tell which build answered.
namespace corvane::lean::CommandLineTexts {

// Shown by keyAndText when the path is absent, or when no content follows it and standard input is
// a terminal.
inline constexpr auto addUsage =
    "CorvaneCLI memory add <path> <content> [--tags <a,b>] [--expires <ISO-8601>]";
// Shown only when the key is absent: a key with nothing to change gets a message of its own from
// the update command.
inline constexpr auto updateUsage =
    "CorvaneCLI memory update <path-or-id> [content] [--tags <a,b>] [--expires <ISO-8601>]";
inline constexpr auto supersedeUsage =
    "CorvaneCLI memory supersede <path-or-id> <content> [--path <new-path>] [--tags <a,b>]";
// topicCommand picks one of this line and the next two by the command's name and hands it to
// keyAndText.
inline constexpr auto appendUsage = "CorvaneCLI memory append <topic> <text>";
inline constexpr auto writeUsage = "CorvaneCLI memory write <topic> <text>";
inline constexpr auto compactUsage = "CorvaneCLI memory compact <topic> <summary>";
inline constexpr auto recentTopicUsage = "CorvaneCLI memory recent-topic <topic>";
// Becomes the whole error message as it stands, like the next two; sent through usageError it
// would begin "Usage: Usage: ".
inline constexpr auto readUsage = "Usage: CorvaneCLI memory read <path-or-id> [--all] [--full]";
inline constexpr auto deleteUsage = "Usage: CorvaneCLI memory delete <path-or-id>";
inline constexpr auto exportUsage = "Usage: CorvaneCLI memory export <file>";

// The memory help: twenty-six lines, no line end after the last.
inline constexpr auto memoryHelp =
    "CorvaneCLI memory <command> [--project <path>]\n"
    "\n"
    "Commands:\n"
    "  usage                         Show built-in app usage and file delivery instructions\n"
    "  index                         Show retrieval rules and active path tree\n"
    "  topics                        Show active paths only\n"
    "  read <path-or-id>             Read one record; --all includes history/expired\n"
    "  search [query]                Search path, content, and tags; supports --tag\n"
    "  add <path> <content>           Add a small record with optional tags/expiry\n"
    "  update <path-or-id> [content]  Refine content, tags, or expiry in place\n"
    "  supersede <path-or-id> <text>  Replace a record and retain the relationship\n"
    "  export <file>                  Export records and history to a .cvmem file\n"
    "  import <file>                  Replace memory from a compatible export\n"
    "  append <topic> <text>         Legacy topic append compatibility\n"
    "  write <topic> <text>          Replace a topic with new text\n"
    "  compact <topic> <summary>     Replace active text, preserve full text for read --full\n"
    "  delete <path-or-id>            Permanently remove one record\n"
    "  recent-topic <topic>           Promote one recent conversation topic\n"
    "  path                          Show the project memory database path\n"
    "\n"
    "Options:\n"
    "  --global                      Use global Corvane memory instead of the current project\n"
    "  --tags <a,b> / --tag <tag>    Attach or filter free-form tags\n"
    "  --expires <ISO-8601>          Set record expiry\n"
    "  --clear-expiry                Remove expiry during update\n"
    "  --all                         Include superseded and expired records";

} // namespace corvane::lean::CommandLineTexts
