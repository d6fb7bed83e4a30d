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

private:
    const CommandRegistry& m_registry;
    SideEffectApplier& m_sideEffects;
    PendingInputs& m_pendingInputs;
    InteractionHosts& m_hosts;
    MakeContext m_makeContext;
};

} // namespace corvane
