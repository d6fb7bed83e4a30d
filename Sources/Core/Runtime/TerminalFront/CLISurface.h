#pragma once

#include "Runtime/Input/SurfaceActions.h"
#include "Runtime/Questions/CLIDecisionPrompt.h"
#include "Runtime/TerminalFront/TerminalFront.h"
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

class InputPipeline;
class PendingInputs;
class SurfaceEventStream;
struct BridgeSurfaceMessage;

// The message itself without its follow-up texts, then one plain message per follow-up text, in order:
// how a front that shows messages one by one prints a command's answer.
QList<BridgeSurfaceMessage> expandFollowUpMessages(BridgeSurfaceMessage message);

// The runtime's side of the terminal front: the event streams the terminal registers, and the one entry
// through which each typed line goes down the input pipeline as an input of the terminal's conversation.
// Main thread only.
class CLISurface : public QObject, public TerminalFront {
    Q_OBJECT
public:
    // What it asks of the runtime.
    struct Hooks {
        std::function<BridgeConfig()> loadConfig;
        // What /cancel does to the running work: stops the executors.
        std::function<QCoro::Task<void>()> cancelExecutions;
        // Removes the secrets from a text that is shown.
        std::function<QString(QString)> redact;
        // A line for the bridge log.
        std::function<void(const QString&)> log;
        std::function<void()> startBridge;
        std::function<QCoro::Task<void>()> windUp;
        // A button of a reply the terminal asked by number, tapped for the terminal's conversation.
        std::function<QCoro::Task<SurfaceActions::Result>(QString actionID)> tap;
    };

    CLISurface(InputPipeline& pipeline, PendingInputs& pendingInputs, Hooks hooks, QObject* parent = nullptr);
    ~CLISurface() override;

    // From now on every event the runtime emits is also yielded to `stream`, until the stream finishes;
    // an identifier already registered is replaced.
    void addSurfaceEventContinuation(std::shared_ptr<SurfaceEventStream> stream, QUuid id) override;
    // Yields to every registered stream, in registration order.
    void yieldToContinuations(const BridgeSurfaceEvent& event);
    qsizetype continuationCount() const { return m_order.size(); }

    // Handles one typed line for the command-line chat and returns what to print. Never throws: a failure
    // becomes one "Failed to process message: ..." message. A reply that offers the recovery from a usage
    // limit is asked as a question, its options numbered; the next line that picks one of them taps it.
    QCoro::Task<BridgeSurfaceActionOutcome> submitCLISurfaceInput(QString text);
    QCoro::Task<BridgeSurfaceActionOutcome> submitLine(QString text) override {
        return submitCLISurfaceInput(std::move(text));
    }
    bool gathersLines() const override;
    bool asksQuestion() const override { return m_questionsAsked > 0; }
    bool isPrompt(const QString& line) const override;
    QCoro::Task<BridgeSurfaceActionOutcome> submitCancel(int promptsTypedAhead) override;
    // The prompts the terminal holds behind its running line while their cancel is under way: the
    // conversation's waiting prompts that no run counts.
    int promptsTypedAhead() const { return m_promptsTypedAhead; }

    // An interrupt while a line runs: the chat stops waiting for an answer and the running work is told
    // to stop, as /cancel would.
    QCoro::Task<void> cancelRunningInput() override;

    void startBridge() override;
    QCoro::Task<void> windUp() override;
    void setTerminal(Terminal terminal) override { m_terminal = std::move(terminal); }
    // A line of a running agent's progress for the terminal's conversation, printed on the terminal as it
    // comes; nothing without a terminal.
    void printProgressLine(const QString& line) const;
    // The bridge's last error changed: a new one is told on the terminal while the bridge runs (a start
    // that never began, for want of a token, is for /status to tell), and once it is over, that Telegram
    // answers again. Each change once, however often a retry meets the same error.
    void tellBridgeError(const std::optional<QString>& text, bool running);
    // An answer of the terminal's conversation that no typed line waits for (a prompt re-sent once a
    // usage limit ended), printed as a line's answer is; a new limit's offer is asked by number again.
    void printReply(BridgeSurfaceMessage reply);
    // Asks an agent's approval request or question, or a script's, on the terminal and reads what is
    // typed; `ended` without a terminal, when it ended elsewhere first, or when no line came. A command
    // typed meanwhile runs as a command and the question is asked again. It tells nothing of how the
    // question ended: its owner decides that and tells it with `tellQuestionEnded`.
    QCoro::Task<CLIDecisionAnswer> requestDecision(CLIDecisionRequest request);
    // How a question asked here ended, in the words every front shows it with.
    void tellQuestionEnded(const QString& line);

private:
    void removeContinuation(const QUuid& id, const SurfaceEventStream* stream);
    void log(const QString& text) const;

    // One line typed at a question; nothing when none came or the question ended elsewhere meanwhile.
    QCoro::Task<std::optional<QString>> readQuestionAnswer(CLIDecisionRequest request);
    QCoro::Task<void> runCommandAtQuestion(QString command);
    QCoro::Task<BridgeSurfaceActionOutcome> answerOffer(CLIDecisionRequest offer, qsizetype optionIndex);
    BridgeSurfaceActionOutcome shownOnTerminal(BridgeSurfaceMessage reply);
    // Under a reply that leaves the conversation waiting for several lines: how to type them here.
    void tellHowToGatherLines(BridgeSurfaceActionOutcome& outcome) const;

    InputPipeline& m_pipeline;
    PendingInputs& m_pendingInputs;
    Hooks m_hooks;
    // The offer the last reply made, answered by the next line when that line is one of its options: it
    // goes with that line, whatever the line is.
    std::optional<CLIDecisionRequest> m_openOffer;
    // The lines typed so far of a text of several lines; the empty line that ends them sends them.
    QStringList m_gatheredLines;
    Terminal m_terminal;
    bool m_toldBridgeError = false;
    // The questions whose answer is being read now.
    int m_questionsAsked = 0;
    int m_promptsTypedAhead = 0;
    QHash<QUuid, std::shared_ptr<SurfaceEventStream>> m_continuations;
    QList<QUuid> m_order;
};

} // namespace corvane
