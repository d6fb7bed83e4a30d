#pragma once

#include <QString>

namespace corvane {

// Why a feature could not answer. The text is shown to the user after "Failed to process message: ", so
// it is written for them and never carries a secret.
struct CommandError {
    QString message;

    QString description() const { return message; }
    bool operator==(const CommandError&) const = default;
};

} // namespace corvane
