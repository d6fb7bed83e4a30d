#pragma once

#include "Runtime/CLIDecisionPrompt.h"
#include "Vocabulary/BridgeConfig.h"
#include "Vocabulary/BridgeSurfaceActionOutcome.h"
#include "Vocabulary/BridgeSurfaceEvent.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class PendingInputs;
class SurfaceEventStream;
struct BridgeSurfaceMessage;
struct TelegramMessage;

// The message itself without its follow-up texts, then one plain message per follow-up text, in order:
// how a front that shows messages one by one prints a command's answer.
QList<BridgeSurfaceMessage> expandFollowUpMessages(BridgeSurfaceMessage message);

// The runtime's side of the terminal front: the event streams the terminal registers, and the one entry
// through which each typed line becomes a command or a prompt of the command-line chat
// ("__cli_surface__"). Main thread only.
class CLISurface : public QObject {
    Q_OBJECT
public:
    // What it asks of the runtime.
    struct Hooks {
        std::function<BridgeConfig()> loadConfig;
        // The runtime's dispatch of one input of a conversation (pending input first, then the command).
        std::function<QCoro::Task<std::optional<BridgeSurfaceMessage>>(
            QString conversationID, QString text, BridgeConfig config,
            std::shared_ptr<const TelegramMessage> inbound)>
            submitInput;
        // What /cancel does to the running work: stops the executors.
        std::function<QCoro::Task<void>()> cancelExecutions;
        // Removes the secrets from a text that is shown.
        std::function<QString(QString)> redact;
        // A line for the bridge log.
        std::function<void(const QString&)> log;
    };

    // The terminal the interactive mode runs in: where an approval prompt for this chat is asked.
    struct Terminal {
        std::function<void(const QString&)> writeLine;
        // The next typed line; nothing at the end of input or on an interrupt.
        std::function<QCoro::Task<std::optional<QString>>()> readLine;
        // Gives up the read in progress, which then yields nothing.
        std::function<void()> abandonRead{};
    };

    CLISurface(PendingInputs& pendingInputs, Hooks hooks, QObject* parent = nullptr);
    ~CLISurface() override;

    // From now on every event the runtime emits is also yielded to `stream`, until the stream finishes;
    // an identifier already registered is replaced.
    void addSurfaceEventContinuation(std::shared_ptr<SurfaceEventStream> stream, QUuid id);
    // Yields to every registered stream, in registration order.
    void yieldToContinuations(const BridgeSurfaceEvent& event);
    qsizetype continuationCount() const { return m_order.size(); }

    // Handles one typed line for the command-line chat and returns what to print. Never throws: a failure
    // becomes one "Failed to process message: ..." message.
    QCoro::Task<BridgeSurfaceActionOutcome> submitCLISurfaceInput(QString text);

    // An interrupt while a line runs: the chat stops waiting for an answer and the running work is told
    // to stop, as /cancel would.
    QCoro::Task<void> cancelRunningInput();

    void setTerminal(Terminal terminal) { m_terminal = std::move(terminal); }
    // Asks an agent's approval request or question of the command-line chat on the terminal and waits for
    // the answer; without a terminal it is cancelled. When the request is answered elsewhere first, the
    // prompt ends at once with a line that says so (and a cancel answer nobody uses).
    QCoro::Task<CLIDecisionAnswer> requestDecision(CLIDecisionRequest request);

private:
    void removeContinuation(const QUuid& id, const SurfaceEventStream* stream);
    void log(const QString& text) const;

    PendingInputs& m_pendingInputs;
    Hooks m_hooks;
    Terminal m_terminal;
    QHash<QUuid, std::shared_ptr<SurfaceEventStream>> m_continuations;
    QList<QUuid> m_order;
};

} // namespace corvane
