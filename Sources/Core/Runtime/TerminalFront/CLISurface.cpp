#include "Runtime/TerminalFront/CLISurface.h"

#include "Commands/FeatureOutputs.h"
#include "Runtime/Base/PendingInputs.h"
#include "Runtime/Input/InputPipeline.h"
#include "Runtime/Questions/ProviderDecisions.h"
#include "Runtime/TerminalFront/SurfaceEventStream.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QPointer>
#include <exception>

namespace corvane {

namespace {

BridgeSurfaceActionOutcome outcomeWithText(const QString& text) {
    BridgeSurfaceActionOutcome outcome;
    outcome.appended.append(plainMessage(text));
    return outcome;
}

// An endpoint's configuration is one text of "key: value" lines, which a chat sends as one message.
bool takesSeveralLines(const std::optional<PendingInput>& pending) {
    return pending && (std::holds_alternative<PendingInput::LocalModelAddConfig>(pending->value) ||
                       std::holds_alternative<PendingInput::LocalModelAddPresetConfig>(pending->value));
}

} // namespace

QList<BridgeSurfaceMessage> expandFollowUpMessages(BridgeSurfaceMessage message) {
    const QStringList followUps = std::exchange(message.followUpTexts, {});
    QList<BridgeSurfaceMessage> messages{std::move(message)};
    for (const QString& text : followUps) {
        BridgeSurfaceMessage followUp;
        followUp.text = text;
        messages.append(std::move(followUp));
    }
    return messages;
}

CLISurface::CLISurface(InputPipeline& pipeline, PendingInputs& pendingInputs, Hooks hooks, QObject* parent)
    : QObject(parent), m_pipeline(pipeline), m_pendingInputs(pendingInputs), m_hooks(std::move(hooks)) {}

CLISurface::~CLISurface() {
    // A stream that outlives the runtime must not call back into it.
    for (const auto& stream : std::as_const(m_continuations))
        stream->setTerminationHandler({});
}

void CLISurface::addSurfaceEventContinuation(std::shared_ptr<SurfaceEventStream> stream, QUuid id) {
    if (!stream)
        return;
    if (const auto replaced = m_continuations.constFind(id); replaced != m_continuations.cend())
        (*replaced)->setTerminationHandler({});
    else
        m_order.append(id);
    // The entry goes on the next turn of the loop, never while the stream is still yielding or the
    // consumer is tearing down; a runtime that is gone by then needs nothing removed.
    QPointer<CLISurface> self(this);
    const SurfaceEventStream* raw = stream.get();
    stream->setTerminationHandler([self, id, raw] {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, id, raw] {
                if (self)
                    self->removeContinuation(id, raw);
            },
            Qt::QueuedConnection);
    });
    m_continuations.insert(id, std::move(stream));
}

void CLISurface::removeContinuation(const QUuid& id, const SurfaceEventStream* stream) {
    const auto found = m_continuations.find(id);
    // A newer registration under the same identifier stays.
    if (found == m_continuations.end() || found->get() != stream)
        return;
    m_continuations.erase(found);
    m_order.removeOne(id);
}

void CLISurface::yieldToContinuations(const BridgeSurfaceEvent& event) {
    // A copy: yielding may resume a consumer that registers or finishes a stream.
    const QList<QUuid> order = m_order;
    for (const QUuid& id : order)
        if (const auto stream = m_continuations.value(id))
            stream->yield(event);
}

bool CLISurface::gathersLines() const {
    return takesSeveralLines(m_pendingInputs.input(Conversation::terminal().id()));
}

bool CLISurface::isPrompt(const QString& line) const {
    const QString trimmed = line.trimmed();
    return !trimmed.isEmpty() && !InputPipeline::isCommandText(trimmed);
}

QCoro::Task<BridgeSurfaceActionOutcome> CLISurface::submitCancel(int promptsTypedAhead) {
    QPointer<CLISurface> self(this);
    m_promptsTypedAhead = promptsTypedAhead;
    auto cancelling = submitCLISurfaceInput(QStringLiteral("/cancel"));
    BridgeSurfaceActionOutcome outcome = co_await std::move(cancelling);
    if (self)
        m_promptsTypedAhead = 0;
    co_return outcome;
}

void CLISurface::tellHowToGatherLines(BridgeSurfaceActionOutcome& outcome) const {
    if (gathersLines())
        outcome.appended.append(
            plainMessage(QStringLiteral("Type it a line at a time; an empty line sends what you typed.")));
}

QCoro::Task<BridgeSurfaceActionOutcome> CLISurface::submitCLISurfaceInput(QString text) {
    QString trimmed = text.trimmed();
    // Lines of a wait that ended meanwhile (answered or cleared elsewhere) belong to nothing now, and a
    // command goes on as usual, leaving what was gathered.
    if (!gathersLines() || InputPipeline::isCommandText(trimmed)) {
        m_gatheredLines.clear();
    } else if (!trimmed.isEmpty()) {
        m_gatheredLines.append(trimmed);
        co_return BridgeSurfaceActionOutcome();
    } else {
        trimmed = std::exchange(m_gatheredLines, {}).join(QLatin1Char('\n'));
    }
    if (trimmed.isEmpty())
        co_return outcomeWithText(QStringLiteral("Send a command or prompt."));

    // A question that waits for the terminal's text (a script's, an agent's, a command's) comes first.
    if (auto offer = std::exchange(m_openOffer, std::nullopt);
        offer && !InputPipeline::isCommandText(trimmed) &&
        !m_pipeline.waitsForText(Conversation::terminal())) {
        const CLIDecisionAnswer picked = matchCLIDecisionAnswer(*offer, trimmed);
        if (picked.kind == CLIDecisionAnswer::Kind::option)
            co_return co_await answerOffer(std::move(*offer), picked.optionIndex);
    }

    const BridgeConfig config = m_hooks.loadConfig();
    QPointer<CLISurface> self(this);
    QString failure;
    try {
        auto submitting = m_pipeline.submit(InboundInput{Conversation::terminal(), trimmed}, config);
        const auto answer = co_await std::move(submitting);
        if (!self)
            co_return BridgeSurfaceActionOutcome();
        co_return answer.reply ? shownOnTerminal(*answer.reply) : BridgeSurfaceActionOutcome();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // A failure may come back after the surface is gone: then there is nobody to redact it for.
    if (!self)
        co_return BridgeSurfaceActionOutcome();
    if (m_hooks.redact)
        failure = m_hooks.redact(failure);
    co_return outcomeWithText(QStringLiteral("Failed to process message: ") + failure);
}

BridgeSurfaceActionOutcome CLISurface::shownOnTerminal(BridgeSurfaceMessage reply) {
    BridgeSurfaceActionOutcome outcome;
    m_openOffer = cliOfferRequest(reply);
    if (!m_openOffer) {
        outcome.appended = expandFollowUpMessages(std::move(reply));
        tellHowToGatherLines(outcome);
        return outcome;
    }
    // Its buttons are asked here as numbered options; the chat's copy keeps them as buttons.
    reply.keyboard.reset();
    outcome.appended = expandFollowUpMessages(std::move(reply));
    outcome.appended.append(plainMessage(cliOfferPromptLines(*m_openOffer).join(QLatin1Char('\n'))));
    return outcome;
}

QCoro::Task<BridgeSurfaceActionOutcome> CLISurface::answerOffer(CLIDecisionRequest offer,
                                                                qsizetype optionIndex) {
    const auto& option = offer.options[optionIndex];
    log(QStringLiteral("CLI offer -> ") + option.title);
    if (!m_hooks.tap)
        co_return BridgeSurfaceActionOutcome();
    QPointer<CLISurface> self(this);
    auto tapping = m_hooks.tap(option.id);
    const SurfaceActions::Result tapped = co_await std::move(tapping);
    if (!self)
        co_return BridgeSurfaceActionOutcome();
    if (!tapped) {
        const QString failure = QStringLiteral("Failed to process action: ") + tapped.error().description();
        co_return outcomeWithText(m_hooks.redact ? m_hooks.redact(failure) : failure);
    }
    // What replaces the tapped message elsewhere is the answer here, under the reply that asked.
    BridgeSurfaceActionOutcome outcome;
    if (tapped->replacement)
        outcome.appended.append(*tapped->replacement);
    outcome.appended.append(tapped->appended);
    // The answer is shown as a line's answer is: the endpoints' panel asks by number again, a step that
    // waits for lines says how to type them.
    if (!outcome.appended.isEmpty()) {
        BridgeSurfaceMessage last = outcome.appended.takeLast();
        outcome.appended.append(shownOnTerminal(std::move(last)).appended);
    }
    co_return outcome;
}

QCoro::Task<void> CLISurface::windUp() {
    if (m_hooks.windUp)
        co_await m_hooks.windUp();
}

void CLISurface::startBridge() {
    if (m_hooks.startBridge)
        m_hooks.startBridge();
}

QCoro::Task<void> CLISurface::cancelRunningInput() {
    m_pendingInputs.take(Conversation::terminal().id());
    if (m_hooks.cancelExecutions)
        co_await m_hooks.cancelExecutions();
}

void CLISurface::printProgressLine(const QString& line) const {
    if (m_terminal.writeLine)
        m_terminal.writeLine(line);
}

void CLISurface::tellBridgeError(const std::optional<QString>& text, bool running) {
    const auto& tell = m_terminal.notice ? m_terminal.notice : m_terminal.writeLine;
    if (!tell)
        return;
    if (text) {
        if (!running)
            return;
        m_toldBridgeError = true;
        tell(QStringLiteral("Bridge: ") + *text);
    } else if (std::exchange(m_toldBridgeError, false)) {
        tell(QStringLiteral("Bridge: connected to Telegram."));
    }
}

void CLISurface::printReply(BridgeSurfaceMessage reply) {
    if (!m_terminal.writeLine)
        return;
    for (const BridgeSurfaceMessage& message : shownOnTerminal(std::move(reply)).appended) {
        if (const QString text = message.text.trimmed(); !text.isEmpty()) {
            m_terminal.writeLine(QString());
            m_terminal.writeLine(text);
        }
    }
}

QCoro::Task<CLIDecisionAnswer> CLISurface::requestDecision(CLIDecisionRequest request) {
    const CLIDecisionAnswer ended{CLIDecisionAnswer::Kind::ended};
    if (!m_terminal.writeLine || !m_terminal.readLine)
        co_return ended;
    const QStringList lines = cliDecisionPromptLines(request);
    for (const QString& line : lines)
        m_terminal.writeLine(line);
    log(lines.join(QLatin1Char('\n')));

    QPointer<CLISurface> self(this);
    for (;;) {
        auto reading = readQuestionAnswer(request);
        const std::optional<QString> typed = co_await std::move(reading);
        if (!self)
            co_return ended;
        // Ended elsewhere, or no line came (the input ended, the run's end took the terminal back): the
        // question's owner decides how it ended and tells it here too.
        if (request.answeredElsewhere.isCancelled() || !typed)
            co_return ended;
        if (!InputPipeline::isCommandText(typed->trimmed()))
            co_return matchCLIDecisionAnswer(request, *typed);
        // A command typed here is a command, as in the chat: never the question's answer.
        auto running = runCommandAtQuestion(typed->trimmed());
        co_await std::move(running);
        if (!self || request.answeredElsewhere.isCancelled())
            co_return ended;
        m_terminal.writeLine(cliDecisionAnswerPromptLine(request));
    }
}

QCoro::Task<std::optional<QString>> CLISurface::readQuestionAnswer(CLIDecisionRequest request) {
    if (request.answeredElsewhere.isCancelled())
        co_return std::nullopt;
    QPointer<CLISurface> self(this);
    const auto waiting = std::make_shared<bool>(true);
    CancellationFlag::Registration answered = request.answeredElsewhere.onCancel([self, waiting] {
        if (self && *waiting && self->m_terminal.abandonRead)
            self->m_terminal.abandonRead();
    });
    ++m_questionsAsked;
    auto reading = m_terminal.readLine();
    std::optional<QString> typed = co_await std::move(reading);
    if (!self)
        co_return std::nullopt;
    --m_questionsAsked;
    *waiting = false;
    answered.release();
    co_return typed;
}

QCoro::Task<void> CLISurface::runCommandAtQuestion(QString command) {
    QPointer<CLISurface> self(this);
    auto submitting = submitCLISurfaceInput(std::move(command));
    const BridgeSurfaceActionOutcome outcome = co_await std::move(submitting);
    if (!self || !m_terminal.writeLine)
        co_return;
    for (const BridgeSurfaceMessage& message : outcome.appended)
        if (const QString text = message.text.trimmed(); !text.isEmpty()) {
            m_terminal.writeLine(QString());
            m_terminal.writeLine(text);
        }
}

void CLISurface::tellQuestionEnded(const QString& line) {
    log(QStringLiteral("CLI question -> ") + line.left(200));
    if (!m_terminal.writeLine)
        return;
    m_terminal.writeLine(line);
    m_terminal.writeLine(QString());
}

void CLISurface::log(const QString& text) const {
    if (m_hooks.log)
        m_hooks.log(text);
}

} // namespace corvane
