#pragma once

#include "Vocabulary/BridgeSurfaceActionOutcome.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class SurfaceEventStream;

// Everything the terminal program may do with a running bridge, and all it may see of it: the interactive
// mode depends on this interface alone. Main thread only.
class TerminalFront {
public:
    // The terminal the interactive mode runs in: where an agent's approval or question for the terminal's
    // conversation is asked.
    struct Terminal {
        std::function<void(const QString&)> writeLine;
        // The next typed line; nothing at the end of input or on an interrupt.
        std::function<QCoro::Task<std::optional<QString>>()> readLine;
        // Gives up the read in progress, which then yields nothing.
        std::function<void()> abandonRead{};
        // A line about the bridge itself that comes whenever it comes (Telegram out of reach, back again):
        // at the prompt it goes above a fresh one. Without it, `writeLine` tells it.
        std::function<void(const QString&)> notice{};
    };

    virtual ~TerminalFront();

    // What it submits: one typed line of the terminal's conversation; what to print. Never throws: a
    // failure becomes one "Failed to process message: ..." message.
    virtual QCoro::Task<BridgeSurfaceActionOutcome> submitLine(QString text) = 0;
    // Whether the conversation waits for a text of several lines (an endpoint's configuration), which the
    // terminal gathers a line at a time: an empty line then goes to `submitLine` too, and sends them.
    virtual bool gathersLines() const = 0;
    // Whether a question of the running line (an agent's, a script's) waits for its answer now.
    virtual bool asksQuestion() const = 0;
    // Whether a line typed while another runs is a prompt, one of the conversation's waiting prompts from
    // then on: a cancel typed after it ends it.
    virtual bool isPrompt(const QString& line) const = 0;
    // A /cancel typed while a line runs, the terminal holding `promptsTypedAhead` prompts typed before it
    // behind that line: the cancel ends them with the conversation's other waiting prompts, and its answer
    // counts them among them. What to print, as for `submitLine`.
    virtual QCoro::Task<BridgeSurfaceActionOutcome> submitCancel(int promptsTypedAhead) = 0;

    // The actions it performs: start polling Telegram; an interrupt while a line runs (the conversation
    // stops waiting for an answer and the running work is told to stop, as /cancel would); the terminal
    // to ask agents' questions on (an empty one: none, and they are cancelled).
    virtual void startBridge() = 0;
    // The program quits in order: every live message of a run in the chat ends as a cancel would end it,
    // and what the runs have answered goes on there; done once that is over, a few seconds at most.
    virtual QCoro::Task<void> windUp() = 0;
    virtual QCoro::Task<void> cancelRunningInput() = 0;
    virtual void setTerminal(Terminal terminal) = 0;

    // What it observes: from now on every event the runtime emits is also yielded to `stream`, until the
    // stream finishes; an identifier already registered is replaced.
    virtual void addSurfaceEventContinuation(std::shared_ptr<SurfaceEventStream> stream, QUuid id) = 0;
};

} // namespace corvane
