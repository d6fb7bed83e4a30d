/*
 * Builds a text report of the bridge, its agents' programs, the selected project and the
 * configuration, one "name: value" per line. The command handler awaits the coroutine form of
 * statusText, which looks the program paths up first; the other form takes paths the caller
 * already has and returns at once. Both pick the selected project and hand everything to report,
 * which does the formatting. The coroutine form must read the stores before its first suspension.
 */
#include "Commands/StatusFeature.h"

#include "Commands/BuildStamp.h"
#include "Commands/FeatureOutputs.h"
#include "Projects/RemoteProjectStore.h"
#include "Vocabulary/AgentModelRouting.h"

namespace corvane {

namespace {

std::optional<RemoteProject> selectedProject(const CommandContext& context) {
    const RemoteProjectStore* store = context.stores.projectStore;
    if (!store || store->selectedProjectIDValue().isEmpty())
        return std::nullopt;
    // The selected id is compared as upper-case text without braces, whereas QUuid prints lower
    // case with braces by default, so each id is brought to that form first. An id that matches no
    // project gives nothing, and the report then says "project: none".
    for (const RemoteProject& project : store->projects())
        if (project.id.toString(QUuid::WithoutBraces).toUpper() == store->selectedProjectIDValue())
            return project;
    return std::nullopt;
}

QString allowedUserText(const BridgeConfig& config) {
    // An unreadable restriction lets nobody in; "none" would read as "anyone may write".
    if (config.allowedUserIDInvalid)
        return QStringLiteral("invalid (no user allowed)");
    // A configured id of 42 is shown as "42"; with no restriction set the text is "none".
    return config.allowedUserID ? QString::number(*config.allowedUserID) : QStringLiteral("none");
}

// Declared ahead so that both statusText functions can call it. The unnamed namespace further down
// is the same one reopened, so the definition there belongs to this declaration.
QString report(const CommandContext& context, const std::optional<RemoteProject>& project,
               const StatusFeature::ProgramPaths& programs);

} // namespace

bool StatusFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::Status>(command.value);
}

QCoro::Task<CommandResult> StatusFeature::handle(TelegramBridgeCommand command,
                                                 const CommandContext& context) {
    // The report itself can be built without services, but the command then gives an empty result
    // rather than a report with both programs "not found".
    if (!canHandle(command) || !context.services)
        co_return std::optional<BridgeCommandOutput>();
    QString text = co_await statusText(context);
    co_return commandOutput(plainMessage(text), {}, std::nullopt, BridgeCommandOutput::Presentation::append);
}

QCoro::Task<QString> StatusFeature::statusText(CommandContext context) {
    // The stores belong to the runtime, which may be gone when the lookups come back (a window closed
    // during its first report): what the report needs of them is read before.
    const auto project = selectedProject(context);
    // The context is this coroutine's own copy, so clearing its stores leaves the caller's alone.
    // It has to follow selectedProject, which reads them, and it keeps the code after the
    // suspensions from reaching a store that is gone.
    context.stores = {};
    ProgramPaths programs;
    // With no lookup function both paths stay empty, which the report shows as "not found" and
    // "none". The second lookup starts only when the first has come back.
    if (context.services && context.services->agents.programPath) {
        programs.codex = co_await context.services->agents.programPath(AgentProvider::codex);
        programs.claude = co_await context.services->agents.programPath(AgentProvider::claude);
    }
    co_return report(context, project, programs);
}

// Nothing suspends here, so the stores are read directly during the call.
QString StatusFeature::statusText(const CommandContext& context, const ProgramPaths& programs) {
    return report(context, selectedProject(context), programs);
}

namespace {

QString report(const CommandContext& context, const std::optional<RemoteProject>& project,
               const StatusFeature::ProgramPaths& programs) {
    const auto& bridge = context.bridge;
    const auto& config = context.config;
    qint64 scripts = 0;
    // The count function is tested before the call because it may be unset. Without a project,
    // services or that function the count stays 0.
    if (project && context.services && context.services->scripts.countForProject)
        scripts = context.services->scripts.countForProject(project->id);
    const auto installed = [](const std::optional<QString>& path) {
        return path ? QStringLiteral("installed") : QStringLiteral("not found");
    };
    QStringList lines{
        QStringLiteral("bridge: ") +
            (bridge.isRunning ? QStringLiteral("running") : QStringLiteral("stopped")),
    };
    // This line appears only while there is an error, so the lines after it have no fixed position
    // in the report.
    if (bridge.lastErrorMessage)
        lines << QStringLiteral("bridge error: ") + *bridge.lastErrorMessage;
    lines << QStringList{
        QStringLiteral("agent: ") + toString(bridge.provider),
        QStringLiteral("route: ") + agentModelDisplayTitle(bridge.provider, bridge.modelProvider),
        QStringLiteral("provider: ") + toString(bridge.modelProvider),
        QStringLiteral("codex: ") + installed(programs.codex),
        QStringLiteral("codex path: ") + programs.codex.value_or(QStringLiteral("none")),
        QStringLiteral("claude: ") + installed(programs.claude),
        QStringLiteral("claude path: ") + programs.claude.value_or(QStringLiteral("none")),
        QStringLiteral("chat_id: ") +
            (config.hasChatID() ? config.chatID.trimmed() : QStringLiteral("not set")),
        QStringLiteral("allowed_user_id: ") + allowedUserText(config),
        QStringLiteral("project: ") +
            (project ? project->name + QStringLiteral(" (") + project->path + QLatin1Char(')')
                     : QStringLiteral("none")),
        QStringLiteral("model: ") + (config.model.isEmpty() ? QStringLiteral("(default)") : config.model),
        QStringLiteral("sandbox: ") + toString(config.sandbox),
        QStringLiteral("project scripts: ") + QString::number(scripts),
        QStringLiteral("build: ") + buildLabel(),
    };
    return lines.join(QLatin1Char('\n'));
}

} // namespace

} // namespace corvane
