#pragma once

#include "Codex/CodexAppServerExecutor.h"
#include "Process/LoginShellEnvironment.h"
#include "Support/FakeCodexAppServer.h"

#include <QCoreApplication>

#include <chrono>

namespace corvane::test {

// Points the executor at `port`, where this program itself plays the app-server: the stand-in the
// executor starts never listens, so the port's holder is asked about this program instead.
inline void listenOnThisProgramsPort(CodexAppServerExecutor::Options& options, quint16 port) {
    options.portChooser = [port](const QList<quint16>& tried) {
        return tried.isEmpty() ? std::optional<quint16>(port) : std::nullopt;
    };
    options.portHolder = [](quint16 listening, qint64) {
        return loopbackPortHolder(listening, QCoreApplication::applicationPid());
    };
}

// The Codex executor's options for running against `server`: the app-server it launches is a stand-in
// script written into `folder`, the port is the server's, and readiness is polled quickly. Header only: the
// support library does not link the Codex area, the tests that use this do.
inline CodexAppServerExecutor::Options fakeCodexExecutorOptions(const FakeCodexAppServer& server,
                                                                const QString& folder,
                                                                bool takesCapabilityToken = true) {
    const QString standIn = FakeCodexAppServer::writeStandInExecutable(folder, takesCapabilityToken);
    CodexAppServerExecutor::Options options;
    options.executableLookup = [standIn] { return std::optional<QString>(standIn); };
    listenOnThisProgramsPort(options, server.port());
    options.baseEnvironment = [] { return currentProcessEnvironment(); };
    options.readinessInterval = std::chrono::milliseconds(20);
    return options;
}

} // namespace corvane::test
