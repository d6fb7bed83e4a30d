#pragma once

#include <QString>

namespace corvane {

// An argument error of the command-line program. Its text is the whole message the user sees.
struct CLIError {
    QString message;

    QString description() const { return message; }
};

} // namespace corvane
