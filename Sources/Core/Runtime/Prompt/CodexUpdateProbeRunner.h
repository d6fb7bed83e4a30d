#pragma once

#include "Codex/CodexUpdateProbe.h"
#include "Runtime/Base/CodexUpdateRunner.h"

namespace corvane {

class SettingsStore;

// Updates the Codex CLI through the Codex area's own probe, which finds the CLI by the configured path
// and runs Homebrew or npm on a runner of its own.
class CodexUpdateProbeRunner : public CodexUpdateRunner {
public:
    explicit CodexUpdateProbeRunner(const SettingsStore& settings) : m_probe(&settings) {}
    QCoro::Task<QString> runUpdate(CodexUpdateMethod method) override { return m_probe.runUpdate(method); }
    // Also asked whether an update is available, so checks and updates share one runner.
    CodexUpdateProbe& probe() { return m_probe; }

private:
    CodexUpdateProbe m_probe;
};

} // namespace corvane
