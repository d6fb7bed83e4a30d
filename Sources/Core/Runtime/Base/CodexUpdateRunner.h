#pragma once

#include "Vocabulary/CodexUpdateMethod.h"

#include <QCoroTask>
#include <QString>

namespace corvane {

// What the runtime needs of the Codex CLI's update probe: run the update with the chosen method and report
// how it went. The Codex area supplies it; until it does, updating the Codex CLI is unavailable.
class CodexUpdateRunner {
public:
    virtual ~CodexUpdateRunner() = default;
    virtual QCoro::Task<QString> runUpdate(CodexUpdateMethod method) = 0;
};

} // namespace corvane
