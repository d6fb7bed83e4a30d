#pragma once

#include "Commands/BridgeFeature.h"
#include "Scripts/CustomScriptCommand.h"

#include <QHash>
#include <QString>
#include <optional>

namespace corvane {

// The step-by-step registration of a script command, started by the scripts panel's Add button: scope,
// display name (which gives the slash name), script path, execution mode, an optional description, then
// a confirmation. Until the confirmation everything rides in the chat's pending input; the confirmed
// registration waits here under a random key that its Confirm and Cancel buttons carry, and answers only
// in the chat it was made for.
class ScriptAddFeature : public BridgeFeature {
public:
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
    QCoro::Task<CommandResult> handlePendingInput(PendingInput pending, QString text,
                                                  const CommandContext& context) override;

private:
    struct ScriptDraft {
        QString chatID;
        CustomScriptScope scope;
        std::optional<QUuid> projectID;
        std::optional<QString> projectName;
        QString commandName;
        QString displayName;
        QString scriptPath;
        std::optional<QString> description;
        CustomScriptExecutionMode executionMode;
    };

    BridgeCommandOutput confirmation(CustomScriptScope scope, const QString& displayName,
                                     const QString& scriptPath, const std::optional<QString>& description,
                                     CustomScriptExecutionMode mode, std::optional<QString> toast,
                                     BridgeCommandOutput::Presentation presentation,
                                     const CommandContext& context);
    // Suspends while the other program holds the commands' file; reads `context` before that only.
    QCoro::Task<BridgeCommandOutput> confirm(QString key, const CommandContext& context);

    QHash<QString, ScriptDraft> m_draftsByKey;
};

} // namespace corvane
