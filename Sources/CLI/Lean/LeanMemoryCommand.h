#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct LeanConsole;

// `corvane memory ...` for every command but import, without Qt: resolves the project, takes the options
// out of `arguments` (the words after "memory"), runs the command and prints what the full program
// prints (the listings of the whole memory, search, index, topics and export, as they read it). A failure
// prints one line "Memory command failed: <reason>" on standard error. Returns the exit status.
//
// Gives nothing, having printed nothing, for a call this code does not handle: import, an
// argument that is not UTF-8, or a memory whose older encrypted file still waits to be brought in. The
// caller then runs the full program with the same arguments. Standard input that this run read before it
// gave up is gone from the descriptor: the console keeps it (`consumedInput`) for the caller to pass on.
std::optional<int> runLeanMemoryCommand(std::vector<std::string> arguments, LeanConsole& console);

// Whether `command` (the first word after the project options) is one of those answered here.
bool isLeanMemoryCommand(std::string_view command);

} // namespace corvane
