/*
 * Adapts the dispatch's custom entry to the CLI provider executor. The closure keeps a weak
 * executor pointer and the definition lookup; each call copies both into a coroutine, which finds
 * the definition, fills the run request and awaits the result. A missing executor or definition
 * ends the call with an error before anything runs.
 */
#include "Runtime/Prompt/CustomProviderRunner.h"

#include "CustomProviders/CustomProviderExecutor.h"

#include <QPointer>

namespace corvane {

namespace {

using DefinitionLookup = std::function<std::optional<CustomProviderDefinition>(const QUuid&)>;

// The runner's closure lives in the dispatch, which may go during the run: the run holds its own values.
QCoro::Task<ProviderRunResult> runCustomProvider(QPointer<CustomProviderExecutor> weak,
                                                 DefinitionLookup definition, ProviderRunRequest request) {
    if (!weak)
        co_return std::unexpected(ProviderRunError{QStringLiteral("Bridge is unavailable.")});
    // The lookup is tested too, since calling an empty std::function throws.
    const auto found = request.customExecutorDefinition && definition
                           ? definition(*request.customExecutorDefinition)
                           : std::nullopt;
    // A request without an id, an unknown id and a definition that uses no custom executor all
    // give this same answer.
    if (!found || !found->usesCustomExecutor())
        co_return std::unexpected(ProviderRunError{QStringLiteral("Provider not found.")});
    CustomProviderRunRequest run;
    run.definition = *found;
    run.prompt = request.agentPrompt;
    // A blank folder such as "  " leaves the request's default in place; any other is passed on
    // untrimmed.
    if (!request.workingDirectory.trimmed().isEmpty())
        run.workingDirectory = request.workingDirectory;
    run.sandbox = request.config.sandbox;
    run.skipGitRepoCheck = request.config.skipGitRepoCheck;
    run.bypassApprovalsAndSandbox = request.bypassApprovalsAndSandbox;
    run.rawLog = request.rawLog;
    run.progressHandler = request.progressHandler;
    auto running = asProviderRunResult(weak->run(std::move(run)));
    co_return co_await std::move(running);
}

} // namespace

ProviderDispatch::CustomRunner customProviderRunner(CustomProviderExecutor& executor,
                                                    DefinitionLookup definition) {
    QPointer<CustomProviderExecutor> weak(&executor);
    return [weak, definition = std::move(definition)](ProviderRunRequest request) {
        return runCustomProvider(weak, definition, std::move(request));
    };
}

} // namespace corvane
