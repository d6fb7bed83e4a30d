#pragma once

#include "Codex/CodexAppServerExecutor.h"
#include "Process/LoginShellEnvironment.h"
#include "Support/FakeCodexAppServer.h"

#include <chrono>

namespace corvane::test {

// The Codex executor's options for running against `server`: the app-server it launches is a stand-in
// script written into `folder`, and readiness is polled quickly. Header only: the support library does not
// link the Codex area, the tests that use this do.
inline CodexAppServerExecutor::Options fakeCodexExecutorOptions(const FakeCodexAppServer& server,
                                                                const QString& folder) {
    const QString standIn = FakeCodexAppServer::writeStandInExecutable(folder);
    CodexAppServerExecutor::Options options;
    options.executableLookup = [standIn] { return std::optional<QString>(standIn); };
    options.portChooser = [&server] { return server.port(); };
    options.baseEnvironment = [] { return currentProcessEnvironment(); };
    options.readinessInterval = std::chrono::milliseconds(20);
    return options;
}

} // namespace corvane::test
