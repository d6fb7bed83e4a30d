#pragma once

#include "Scripts/CustomScriptCommand.h"

#include <QString>
#include <optional>

namespace corvane {

// A run of an ask-mode command waiting for the user to pick where it runs.
struct PendingCustomScriptExecutionModeRequest {
    CustomScriptCommand command;
    std::optional<QString> rawArguments{};
    QString chatID;
    std::optional<qint64> replyToMessageID{};

    bool operator==(const PendingCustomScriptExecutionModeRequest&) const = default;
};

} // namespace corvane
