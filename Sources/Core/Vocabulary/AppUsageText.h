#pragma once

// What agents are told about delivering files to the user, as UTF-8 without Qt, so that the command-line
// program's Qt-free build prints the same text (`appUsageInstructions()` is this text as a QString).
// Sixteen lines, no line end after the last.
namespace corvane {

inline constexpr const char* appUsageText =
    "Corvane app usage\n"
    "\n"
    "To deliver a file requested by the user, run:\n"
    "  corvane deliver <file-path> --context <delivery-context>\n"
    "Use the delivery context supplied in the current prompt. The running bridge\n"
    "copies the file into app storage, displays an attachment in app chat, and sends\n"
    "a document to the associated Telegram conversation when connected.\n"
    "Use this command when the user needs a generated file, binary, image, or document;\n"
    "a local path in a text reply is not file delivery. Do not execute the file.\n"
    "Only your own readable regular files up to 45 MiB, named by an absolute path that is not a symbolic "
    "link, are accepted; archive directories first.\n"
    "Keep the source file until the command completes. Success confirms delivery;\n"
    "an error or timeout must not be described as successful delivery. A Telegram\n"
    "error can occur after the app has received the file; avoid automatic retries.\n"
    "Contexts belong to one running prompt and expire when it ends. Never reuse a\n"
    "context from conversation memory or guess another conversation's destination.\n"
    "Query these built-in instructions with: corvane memory usage";

} // namespace corvane
