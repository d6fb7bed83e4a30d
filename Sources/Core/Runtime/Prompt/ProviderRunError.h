#pragma once

#include "AgentRun/ReportedUsageLimit.h"

#include <QString>
#include <optional>

namespace corvane {

// Why an agent run gave no result; the text is shown to the user.
struct ProviderRunError {
    QString message;
    // The run was stopped on purpose (/cancel, Ctrl-C): the reply says so instead of reporting a failure.
    bool cancelled = false;
    // Whether the failure is the agent's usage limit, where the agent or its endpoint tells it apart;
    // nothing where only the failure's words can tell.
    std::optional<ReportedUsageLimit> usageLimit{};
    QString description() const { return message; }
};

} // namespace corvane
