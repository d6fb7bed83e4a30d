#pragma once

#include "Codex/CodexUpdateProbe.h"
#include "Vocabulary/AgentProvider.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <chrono>
#include <expected>
#include <functional>

namespace corvane {

class BridgeLog;
struct TelegramBridgeCommand;

// Offers a newer Codex CLI in a Telegram chat after an ordinary prompt, at most once per chat every half
// hour while the program runs. Main thread only.
class CodexUpdateOffer : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The probe's finding; nothing when no update is known or the check failed.
        std::function<QCoro::Task<std::optional<CodexUpdateFinding>>()> availableUpdate;
        // Sends the offer as a new message, shown on the other fronts too.
        std::function<QCoro::Task<std::expected<void, QString>>(QString token, QString chatID,
                                                                BridgeSurfaceMessage message)>
            send;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    };
    static constexpr std::chrono::seconds throttle{1800};

    CodexUpdateOffer(BridgeLog& log, Hooks hooks, QObject* parent = nullptr);

    // An ask (a plain prompt) that Codex answers: not one another agent answers, a registered CLI among
    // them (none: it is no built-in agent), whatever agent stays selected beside it.
    static bool isCodexAskForUpdateOffer(const TelegramBridgeCommand& command,
                                         std::optional<AgentProvider> answering);
    static BridgeSurfaceMessage offerMessage(const CodexUpdateFinding& finding);

    // Never fails: a failed check is silent, a failed send is logged and leaves the chat eligible.
    QCoro::Task<void> offer(QString token, QString chatID);

private:
    BridgeLog& m_log;
    Hooks m_hooks;
    // Only delivered offers count, so an undelivered one is tried again with the next prompt.
    QHash<QString, QDateTime> m_lastOfferAtByChatID;
};

} // namespace corvane
