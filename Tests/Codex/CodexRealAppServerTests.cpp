#include "Codex/CodexAppServerExecutor.h"
#include "Process/LoginShellEnvironment.h"
#include "Support/AwaitTask.h"
#include "Support/FakeResponsesServer.h"
#include "Support/InstalledAgents.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

TEST(CodexRealAppServer, TheRealCodexCompletesATurnAgainstAFakeModel) {
    const auto codex = installedCodex();
    if (!codex)
        GTEST_SKIP() << missingAgentSkipText("codex", "The Codex CLI");
    IsolatedEnvironment env;
    FakeResponsesServer model;
    model.replyText = QStringLiteral("Four.");
    ASSERT_TRUE(pointCodexAtFakeModel(env, model.baseURL()));
    const QString project = env.root() + "/project";
    ASSERT_TRUE(QDir().mkpath(project));

    CodexAppServerExecutor::Options options;
    options.executableLookup = [&] { return codex; };
    options.baseEnvironment = [] { return currentProcessEnvironment(); };
    CodexAppServerExecutor executor(options);

    CodexRunRequest request;
    request.prompt = "What is two plus two?";
    request.workingDirectory = project;
    request.sandbox = CodexSandboxMode::readOnly;
    request.serverRequestHandler = [](CodexUserInputRequest) -> QCoro::Task<CodexUserDecision> {
        co_return CodexUserDecision{CodexUserDecision::Decline{}};
    };
    QList<ProviderProgressUpdate> progress;
    request.progressHandler = [&](ProviderProgressUpdate update) -> QCoro::Task<void> {
        progress << update;
        co_return;
    };
    const auto result = awaitTask(executor.run(request), std::chrono::seconds(60));
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result) << result->error().description().toStdString();
    EXPECT_EQ((*result)->message, "Four.");
    ASSERT_TRUE((*result)->usage);
    EXPECT_EQ((*result)->usage->inputTokens, 42);
    EXPECT_EQ((*result)->usage->cachedInputTokens, 7);
    EXPECT_EQ((*result)->usage->outputTokens, 5);
    EXPECT_FALSE(model.requests.isEmpty());

    // This Codex offers websocket authentication, so the server was started to demand the token.
    const auto pid = executor.serverProcessID();
    ASSERT_TRUE(pid);
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(*pid));
    ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly));
    const QByteArray arguments = commandLine.readAll();
    EXPECT_TRUE(arguments.contains(QByteArray("--ws-auth\0capability-token\0--ws-token-file", 42)))
        << QString::fromUtf8(arguments).replace(QChar(0), ' ').toStdString();
    const QList<QByteArray> parts = arguments.split('\0');
    const QString tokenFile = QString::fromLocal8Bit(parts.value(parts.indexOf("--ws-token-file") + 1));
    EXPECT_EQ(unixMode(tokenFile), 0600);
    executor.tearDownConnection();
    EXPECT_FALSE(QFile::exists(tokenFile));
}
