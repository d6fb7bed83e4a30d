/*
 * Answers the usage command with one plain text message built from the last run's snapshot, which
 * the command context carries. handle picks the snapshot out, usageText lays out its time,
 * project, path and model, and usageLines supplies the token counts. The two text builders are
 * static and keep no state, so they can be called without a feature object.
 */
#include "Commands/UsageFeature.h"

#include "Commands/FeatureOutputs.h"

namespace corvane {

bool UsageFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::Usage>(command.value);
}

QCoro::Task<CommandResult> UsageFeature::handle(TelegramBridgeCommand command,
                                                const CommandContext& context) {
    // A command of another kind gets an empty optional, which is distinct from an output with
    // empty text.
    if (!canHandle(command))
        co_return std::optional<BridgeCommandOutput>();
    co_return commandOutput(plainMessage(usageText(context.bridge.lastUsage)), {}, std::nullopt,
                            BridgeCommandOutput::Presentation::append);
}

QString UsageFeature::usageText(const std::optional<LastUsageSnapshot>& snapshot) {
    if (!snapshot)
        return QStringLiteral("No Codex usage recorded for this chat yet. Send a prompt first.");
    QStringList lines{
        QStringLiteral("Last Codex usage"),
        QStringLiteral("time: ") +
            snapshot->recordedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
        QStringLiteral("project: ") + snapshot->projectName,
        QStringLiteral("path: ") + snapshot->projectPath,
        QStringLiteral("model: ") +
            (snapshot->model.isEmpty() ? QStringLiteral("(default)") : snapshot->model),
    };
    // A snapshot can exist without any token count, so the run's details are still shown and a
    // note takes the place of the counts.
    const QStringList tokens = usageLines(snapshot->usage);
    if (tokens.isEmpty())
        lines.append(QStringLiteral("usage: not reported by Codex"));
    else
        lines.append(tokens);
    return lines.join(QLatin1Char('\n'));
}

QStringList UsageFeature::usageLines(const std::optional<CodexTokenUsage>& usage) {
    if (!usage)
        return {};
    QStringList lines;
    // Each count is tested for presence, not for being non-zero, so a reported 0 is printed. Input
    // 1200, cached 1000 and output 300 give a total of 1500; a cached count alone gives no total
    // line.
    if (usage->inputTokens)
        lines.append(QStringLiteral("input_tokens: ") + QString::number(*usage->inputTokens));
    if (usage->cachedInputTokens)
        lines.append(QStringLiteral("cached_input_tokens: ") + QString::number(*usage->cachedInputTokens));
    if (usage->outputTokens)
        lines.append(QStringLiteral("output_tokens: ") + QString::number(*usage->outputTokens));
    // Cached input is part of the input already; adding it again would count it twice.
    if (usage->inputTokens || usage->outputTokens)
        lines.append(QStringLiteral("total_tokens: ") +
                     QString::number(usage->inputTokens.value_or(0) + usage->outputTokens.value_or(0)));
    return lines;
}

} // namespace corvane
