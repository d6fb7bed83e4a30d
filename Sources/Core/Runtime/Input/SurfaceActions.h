#pragma once

#include "Commands/CommandContext.h"
#include "Commands/CommandError.h"
#include "Vocabulary/BridgeConfig.h"
#include "Vocabulary/BridgeSurfaceActionOutcome.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class CommandRegistry;
class InteractionHosts;
class PendingInputs;
class SideEffectApplier;
struct BridgeCommandOutput;
struct CallbackAction;
struct TelegramMessage;

// The one path of every tapped button, whatever front showed it: it records the choice in the tapped
// message's selection trail, lets the features answer the decoded action, applies their side effects and
// says which message the answer replaces and which it appends. Main thread only.
class SurfaceActions : public QObject {
    Q_OBJECT
public:
    struct Context {
        std::optional<QString> sourceHostKey;
        std::optional<QString> selectedTitle;
        std::shared_ptr<const TelegramMessage> inboundMessage;
    };
    using MakeContext = std::function<CommandContext(const QString& chatID, const BridgeConfig& config,
                                                     std::shared_ptr<const TelegramMessage> inboundMessage,
                                                     std::optional<PendingInput> pendingInput)>;
    using Result = std::expected<BridgeSurfaceActionOutcome, CommandError>;

    SurfaceActions(const CommandRegistry& registry, SideEffectApplier& sideEffects,
                   PendingInputs& pendingInputs, InteractionHosts& hosts, MakeContext makeContext,
                   QObject* parent = nullptr);

    QCoro::Task<Result> handle(QString actionID, BridgeConfig config, QString chatID, Context context);

    // The window's two log-panel buttons, answered here: the panel, and emptying the log.
    struct LogsPanel {
        std::function<BridgeSurfaceMessage()> message;
        std::function<void()> clear;
    };
    void setLogsPanel(LogsPanel panel) { m_logsPanel = std::move(panel); }
    // The answer to an action that no feature claimed (running work's own buttons).
    using Unclaimed = std::function<BridgeSurfaceActionOutcome(const CallbackAction&, const QString& chatID,
                                                               const Context&)>;
    void setUnclaimedHandler(Unclaimed handler) { m_unclaimed = std::move(handler); }

private:
    // The tapped button's title joins the trail of choices made in its panel.
    void recordSelection(const QString& actionID, const Context& context);
    // The window's logs panel, refreshed or cleared: nothing for any other action.
    std::optional<BridgeSurfaceActionOutcome> logsPanelAction(const QString& actionID);
    // Where a feature's answer to a button goes: in the tapped message's place or below it, and where a
    // question it asks is shown.
    BridgeSurfaceActionOutcome present(const BridgeCommandOutput& output, const CallbackAction& action,
                                       const QString& chatID, const Context& context);

    const CommandRegistry& m_registry;
    SideEffectApplier& m_sideEffects;
    PendingInputs& m_pendingInputs;
    InteractionHosts& m_hosts;
    MakeContext m_makeContext;
    LogsPanel m_logsPanel;
    Unclaimed m_unclaimed;
};

} // namespace corvane
