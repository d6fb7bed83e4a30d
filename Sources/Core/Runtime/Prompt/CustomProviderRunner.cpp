#include "Runtime/Prompt/CustomProviderRunner.h"

#include "CustomProviders/CustomProviderExecutor.h"

#include <QPointer>

namespace corvane {

ProviderDispatch::CustomRunner
customProviderRunner(CustomProviderExecutor& executor,
                     std::function<std::optional<CustomProviderDefinition>(const QUuid&)> definition) {
    QPointer<CustomProviderExecutor> weak(&executor);
    return [weak, definition =
                      std::move(definition)](ProviderRunRequest request) -> QCoro::Task<ProviderRunResult> {
        if (!weak)
            co_return std::unexpected(ProviderRunError{QStringLiteral("Bridge is unavailable.")});
        const auto found = request.customExecutorDefinition && definition
                               ? definition(*request.customExecutorDefinition)
                               : std::nullopt;
        if (!found || !found->usesCustomExecutor())
            co_return std::unexpected(ProviderRunError{QStringLiteral("Provider not found.")});
        CustomProviderRunRequest run;
        run.definition = *found;
        run.prompt = request.agentPrompt;
        if (!request.workingDirectory.trimmed().isEmpty())
            run.workingDirectory = request.workingDirectory;
        run.sandbox = request.config.sandbox;
        run.skipGitRepoCheck = request.config.skipGitRepoCheck;
        run.bypassApprovalsAndSandbox = request.bypassApprovalsAndSandbox;
        run.rawLog = request.rawLog;
        run.progressHandler = request.progressHandler;
        auto running = asProviderRunResult(weak->run(std::move(run)));
        co_return co_await std::move(running);
    };
}

} // namespace corvane
