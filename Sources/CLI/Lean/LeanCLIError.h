#pragma once

#include <string>

namespace corvane::lean {

// An argument error of the command-line program. Its text is the whole message the user sees.
struct CLIError {
    std::string message;

    std::string description() const { return message; }
};

} // namespace corvane::lean
