/*
 * Answers the update command and the two buttons of its offer. The check's result goes through
 * checkResultMessage, which keeps no state and turns each kind of result into text; only an
 * available update gets buttons, and their taps come back to the callback handler. Both handlers
 * begin with an "unavailable" answer and replace it only when the service offers the function they
 * need.
 */
#include "Commands/AppUpdateFeature.h"

#include "Commands/BuildStamp.h"
#include "Commands/CommandServices.h"
#include "Commands/FeatureOutputs.h"

#include <QStringList>

namespace corvane {

namespace {

// Treats a missing value and an empty one alike: with the fallback "dev", both no version and ""
// show "dev".
QString presentOr(const std::optional<QString>& value, const QString& fallback) {
    return value && !value->isEmpty() ? *value : fallback;
}

// Joins several lambdas into one visitor by inheriting the call operator of each; the type of the
// result then picks the lambda. A new kind of result without a lambda of its own stops the build
// instead of being missed.
template <typename... Ts> struct Overloaded : Ts... { using Ts::operator()...; };

} // namespace

bool AppUpdateFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::Update>(command.value);
}

bool AppUpdateFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::AppUpdateInstall>(action.value) ||
           std::holds_alternative<CallbackAction::AppUpdateSkip>(action.value);
}

BridgeSurfaceMessage AppUpdateFeature::checkResultMessage(const CorvaneAppUpdateCheckResult& result,
                                                          const QString& currentBuild) {
    using R = CorvaneAppUpdateCheckResult;
    // The visitor is called before this function returns, so capturing currentBuild by reference
    // is enough.
    return std::visit(
        Overloaded{
            [](const R::Unavailable& unavailable) {
                return plainMessage(QStringLiteral("Update check is unavailable.\n") + unavailable.reason);
            },
            [](const R::Failed& failed) {
                return plainMessage(QStringLiteral("Update check failed.\n") + failed.reason);
            },
            [&currentBuild](const R::UpToDate& upToDate) {
                QStringList lines{QStringLiteral("Corvane is up to date."),
                                  QStringLiteral("current: ") + currentBuild};
                // The check may find nothing newer without naming the newest build; the line is
                // then left out.
                if (upToDate.newest)
                    lines.append(QStringLiteral("latest build: ") + upToDate.newest->build);
                return plainMessage(lines.join(QLatin1Char('\n')));
            },
            [](const R::Available& available) {
                // Version, build time and size are optional and get a fallback, while the build is
                // a plain string and is shown as it is.
                const CorvaneAppUpdateInfo& info = available.info;
                BridgeSurfaceMessage message = plainMessage(
                    QStringLiteral("Corvane update is available.\nversion: ") +
                    presentOr(info.version, QStringLiteral("dev")) + QStringLiteral("\nbuild: ") +
                    info.build + QStringLiteral("\nbuilt at: ") +
                    presentOr(info.builtAt, QStringLiteral("-")) + QStringLiteral("\nsize: ") +
                    presentOr(info.size, QStringLiteral("-")) +
                    QStringLiteral("\n\nDownloading will relaunch Corvane after the update is prepared."));
                // Both buttons share one row. Their action IDs stand for the install and skip
                // actions handled below.
                message.keyboard = BridgeSurfaceKeyboard{
                    {{regularButton(QStringLiteral("Download and relaunch"),
                                    QStringLiteral("app:update:install")),
                      regularButton(QStringLiteral("Later"), QStringLiteral("app:update:skip"))}}};
                return message;
            },
        },
        result.value);
}

QCoro::Task<CommandResult> AppUpdateFeature::handle(TelegramBridgeCommand command,
                                                    const CommandContext& context) {
    if (!canHandle(command))
        co_return std::optional<BridgeCommandOutput>();
    const auto services = context.services; // kept alive across the check
    // Starting from Unavailable sends the case without a service through the same rendering as any
    // result: "Update check is unavailable." followed by "Bridge is unavailable."
    CorvaneAppUpdateCheckResult result{
        CorvaneAppUpdateCheckResult::Unavailable{QStringLiteral("Bridge is unavailable.")}};
    // The pointer is tested before the function it leads to, as either can be absent.
    if (services && services->updates.checkAppUpdate)
        result = co_await services->updates.checkAppUpdate();
    co_return commandOutput(checkResultMessage(result, buildLabel()), {}, std::nullopt,
                            BridgeCommandOutput::Presentation::append);
}

QCoro::Task<CommandResult> AppUpdateFeature::handle(CallbackAction action, const CommandContext& context) {
    // Postponing needs no service. The edit replaces the offer with a text that is given no
    // buttons here.
    if (std::holds_alternative<CallbackAction::AppUpdateSkip>(action.value))
        co_return commandOutput(plainMessage(QStringLiteral("Update postponed.")), {},
                                QStringLiteral("Later."), BridgeCommandOutput::Presentation::edit);
    if (!std::holds_alternative<CallbackAction::AppUpdateInstall>(action.value))
        co_return std::optional<BridgeCommandOutput>();
    // Copied rather than read through the context again, as the install call suspends this
    // coroutine.
    const auto services = context.services;
    // Stays as the answer when there is no install function; otherwise the service's own report is
    // shown word for word.
    QString report = QStringLiteral("Bridge is unavailable.");
    if (services && services->updates.installAppUpdate)
        report = co_await services->updates.installAppUpdate();
    // The toast is part of this output, so it goes out with the report once the install call has
    // returned.
    co_return commandOutput(plainMessage(report), {}, QStringLiteral("Starting update..."),
                            BridgeCommandOutput::Presentation::edit);
}

} // namespace corvane
