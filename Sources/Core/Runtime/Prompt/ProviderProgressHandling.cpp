#include "Runtime/Prompt/ProviderProgressHandling.h"

#include "Progress/ProgressExamples.h"
#include "Progress/ProviderOutputCategoryClassifier.h"
#include "Progress/ProviderProgressLocalKNNClassifier.h"
#include "Vocabulary/AgentText.h"
#include "Vocabulary/Conversation.h"
#include "Vocabulary/NoteRepetition.h"

#include <QScopeGuard>
#include <QStringList>
#include <QTimer>

namespace corvane {

namespace {

using Kind = BridgeSurfaceEvent::Kind;

// A limit the chat gets as a message of its own: not the agent's words, which a classifier took for one
// (those are held as the agent's message and taken back when the reply repeats them).
bool isLimitNotice(const BridgeSurfaceEvent& event, Kind reported) {
    return event.kind == Kind::usageLimit && !isAgentText(reported) &&
           !event.message.text.trimmed().isEmpty();
}

} // namespace

std::optional<ProviderProgressUpdate> resolveWithProgressClassifiers(const ProviderProgressUpdate& update,
                                                                     const ProgressExamples& examples) {
    const auto family = ProviderProgressLocalKNNClassifier::classify(update, examples.familyExamples());
    // What the agent writes keeps the kind its event gave it, whatever its words ("Error: the file was
    // empty" or "Running npm test now." before a tool call is a note, an answer may name the error it
    // fixed): the failures an agent program reports are reported as such by its reader.
    return resolveProgressUpdateWithFamily(update, family).transform([&](const ProviderProgressUpdate& kept) {
        const auto category = classifyProviderOutputCategory(kept.text(), examples.outputExamples());
        return resolveProgressUpdateWithOutputCategory(kept, category);
    });
}

ProviderProgressHandling::ProviderProgressHandling(Hooks hooks, QObject* parent)
    : QObject(parent), m_hooks(std::move(hooks)) {}

ProviderProgressHandling::~ProviderProgressHandling() = default;

QString ProviderProgressHandling::stateKey(const QString& conversationID, quint64 run) {
    return run == 0 ? conversationID : conversationID + QLatin1Char('#') + QString::number(run);
}

ProviderProgressHandling::Conversation& ProviderProgressHandling::conversation(const QString& key) {
    auto& state = m_conversations[key];
    if (!state) {
        state = std::make_shared<Conversation>();
        state->flushTimer = new QTimer(this);
        state->flushTimer->setSingleShot(true);
        connect(state->flushTimer, &QTimer::timeout, this, [this, key] { flush(key); });
        state->noteTimer = new QTimer(this);
        state->noteTimer->setSingleShot(true);
        connect(state->noteTimer, &QTimer::timeout, this, [this, key] {
            if (const auto found = m_conversations.constFind(key); found != m_conversations.cend())
                echoHeldLines(**found);
        });
        state->workTimer = new QTimer(this);
        state->workTimer->setSingleShot(true);
        connect(state->workTimer, &QTimer::timeout, this, [this, key] {
            if (const auto found = m_conversations.constFind(key); found != m_conversations.cend())
                printHeldWork(**found);
        });
        state->errorTimer = new QTimer(this);
        state->errorTimer->setSingleShot(true);
        connect(state->errorTimer, &QTimer::timeout, this, [this, key] {
            if (const auto found = m_conversations.constFind(key); found != m_conversations.cend())
                emitHeldError(**found);
        });
    }
    return *state;
}

const ProviderProgressCoalescer* ProviderProgressHandling::coalescer(const QString& conversationID,
                                                                     quint64 run) const {
    const auto found = m_conversations.constFind(stateKey(conversationID, run));
    return found == m_conversations.cend() ? nullptr : &(*found)->coalescer;
}

void ProviderProgressHandling::reset(const QString& conversationID, quint64 run) {
    const auto found = m_conversations.constFind(stateKey(conversationID, run));
    if (found == m_conversations.cend())
        return;
    Conversation& state = **found;
    state.flushTimer->stop();
    state.fileChangeByPath.clear();
    state.coalescer.reset();
    state.toldTerminalStatuses.clear();
}

void ProviderProgressHandling::handle(const ProviderProgressUpdate& update, const ProgressTarget& target) {
    Conversation& state = conversation(stateKey(target));
    const QList<ProviderProgressUpdate> released = state.coalescer.ingest(update);
    // Text restarts the quiet spell after which the held text is shown; anything else has just released
    // what was held, so nothing is left to flush.
    if (isTextProgress(update)) {
        state.flushTarget = target;
        state.flushTimer->start(m_flushDelay);
    } else {
        state.flushTimer->stop();
    }
    for (const auto& each : released)
        publish(each, target);
}

void ProviderProgressHandling::flush(const QString& key) {
    const auto found = m_conversations.constFind(key);
    if (found == m_conversations.cend())
        return;
    // The state may go while the update is published; the copy keeps it alive until then.
    const std::shared_ptr<Conversation> state = *found;
    const QList<ProviderProgressUpdate> released = state->coalescer.flushPending();
    if (!released.isEmpty())
        publish(released.first(), state->flushTarget);
}

ProviderProgressUpdate ProviderProgressHandling::mergeFileChange(const ProviderProgressUpdate& update,
                                                                 Conversation& state) {
    const auto* change = std::get_if<ProviderProgressUpdate::FileChange>(&update.value);
    if (!change)
        return update;
    BridgeFileChangeSummary summary = change->summary;
    if (const auto earlier = state.fileChangeByPath.constFind(summary.path);
        earlier != state.fileChangeByPath.cend())
        summary = earlier->merging(summary);
    state.fileChangeByPath.insert(summary.path, summary);
    return {ProviderProgressUpdate::FileChange{summary}};
}

void ProviderProgressHandling::publish(const ProviderProgressUpdate& update, const ProgressTarget& target) {
    std::optional<ProviderProgressUpdate> resolved = m_hooks.resolve ? m_hooks.resolve(update) : update;
    if (!resolved)
        return;
    const ProviderProgressUpdate published = mergeFileChange(*resolved, conversation(stateKey(target)));

    BridgeSurfaceEvent event;
    event.id = QUuid::createUuid();
    event.origin = BridgeSurfaceEvent::Origin::provider;
    event.kind = published.eventKind();
    event.originalKind = update.eventKind();
    event.message.text = published.text();
    if (const auto* change = std::get_if<ProviderProgressUpdate::FileChange>(&published.value))
        event.message.fileChange = change->summary;
    if (m_hooks.activeWorkProfileID)
        event.message.workProfileID = m_hooks.activeWorkProfileID(target.conversationID);
    if (!target.agentName.isEmpty())
        event.message.agentName = target.agentName;
    if (const auto key = progressReplaceKey(published))
        event.presentation = BridgeSurfaceEvent::Presentation::replace(*key);

    Conversation& state = conversation(stateKey(target));
    // An error the agent reports is most often its run's last word, and the run's failure repeats it:
    // the surfaces hear it when the run goes on, or at its end unless the failure tells it. The same words
    // again (the stream's error, then its result) tell nothing new.
    // A status cleared as the agent ends says nothing of its own.
    const bool holds = event.kind == Kind::error && !isAgentText(*event.originalKind) && target.run != 0;
    const bool saysSomething = !event.message.text.trimmed().isEmpty() || event.message.fileChange;
    if (saysSomething &&
        (!holds || !state.heldSurfaceError || state.heldSurfaceError->message.text != event.message.text))
        emitHeldError(state);
    if (holds) {
        state.heldSurfaceError = event;
        state.errorTimer->start(m_flushDelay);
    } else if (m_hooks.emitEvent)
        m_hooks.emitEvent(event);
    if (m_hooks.recordProgressMemory)
        m_hooks.recordProgressMemory(surfaceEventTranscriptText(event), event.kind, target);
    // A limit the agent reports is most often its run's last word, and the run's reply then offers the
    // recovery from that limit in its own words: told now, the chat and the terminal would hear it twice.
    if (isLimitNotice(event, *event.originalKind)) {
        state.heldLimits.append({event, target});
        return;
    }
    if (event.kind == Kind::userActionRequired)
        releaseHeldLimits(target.conversationID, target.run);
    deliverOutside(event, target);
}

void ProviderProgressHandling::deliverOutside(const BridgeSurfaceEvent& event, const ProgressTarget& target) {
    const Kind reported = *event.originalKind;
    if (m_hooks.echoToTerminal && corvane::Conversation::fromID(target.conversationID).isTerminal()) {
        Conversation& state = conversation(stateKey(target));
        if (isAgentText(reported)) {
            // Streamed text is the message still being written, and a limit is told by the reply's recovery
            // offer.
            if (reported == Kind::assistantMessage && event.kind != Kind::usageLimit &&
                !event.message.text.trimmed().isEmpty())
                holdAgentMessage(state, event.message.text);
        } else {
            static const QList<Kind> echoed{Kind::workInfo, Kind::statusUpdate, Kind::userActionRequired,
                                            Kind::error, Kind::usageLimit};
            bool hasText = echoed.contains(event.kind) && !event.message.text.isEmpty();
            if (hasText && event.kind == Kind::statusUpdate) {
                hasText = !state.toldTerminalStatuses.contains(event.message.text);
                state.toldTerminalStatuses.insert(event.message.text);
            }
            if (hasText && (event.kind == Kind::error || event.kind == Kind::statusUpdate))
                holdReport(state, event.message.text);
            else if (hasText && event.kind == Kind::workInfo)
                printWork(state, event.message.text);
            else if (hasText)
                printOnTerminal(state, event.message.text);
            if (event.message.fileChange)
                printOnTerminal(state, renderFileChangeText(*event.message.fileChange));
        }
    }
    if (target.telegramChatID && m_hooks.deliverToTelegram)
        m_hooks.deliverToTelegram(event, reported, target);
}

bool ProviderProgressHandling::holdsAgentMessage(const Conversation& state) {
    return !state.heldTerminalLines.isEmpty() &&
           state.heldTerminalLines.first().kind == HeldTerminalLine::Kind::message;
}

void ProviderProgressHandling::holdAgentMessage(Conversation& state, const QString& text) {
    const QStringList lines = normalizedLines(text);
    state.heldTerminalLines.removeIf([&](const HeldTerminalLine& held) {
        return held.kind == HeldTerminalLine::Kind::message && repeatsNoteWhole(lines, held.text);
    });
    echoHeldLines(state);
    state.heldTerminalLines.append({HeldTerminalLine::Kind::message, text});
    state.noteTimer->start(m_longestMessageHold);
}

void ProviderProgressHandling::holdReport(Conversation& state, const QString& text) {
    // An error the agent reports, then its process's last words, say the same.
    const bool again = !state.heldTerminalLines.isEmpty() && state.heldTerminalLines.last().text == text;
    if (holdsAgentMessage(state)) {
        if (!again)
            state.heldTerminalLines.append({HeldTerminalLine::Kind::report, text});
        return;
    }
    if (!again) {
        echoHeldLines(state);
        state.heldTerminalLines.append({HeldTerminalLine::Kind::report, text});
    }
    state.noteTimer->start(m_flushDelay);
}

void ProviderProgressHandling::printWork(Conversation& state, const QString& text) {
    if (state.workLinesPrinted < terminalWorkLinesAsTheyCome) {
        ++state.workLinesPrinted;
        printOnTerminal(state, text);
        return;
    }
    if (state.heldWork)
        ++state.workLeftOut;
    state.heldWork = text;
    if (!state.workTimer->isActive())
        state.workTimer->start(terminalWorkInterval);
}

void ProviderProgressHandling::printHeldWork(Conversation& state) {
    state.workTimer->stop();
    const auto text = std::exchange(state.heldWork, std::nullopt);
    if (!text)
        return;
    if (const int left = std::exchange(state.workLeftOut, 0); left > 0)
        printOnTerminal(state, left == 1 ? QStringLiteral("(1 more step not shown)")
                                         : QStringLiteral("(%1 more steps not shown)").arg(left));
    printOnTerminal(state, *text);
}

void ProviderProgressHandling::printOnTerminal(Conversation& state, const QString& text) {
    // What the run did before this line comes first.
    if (state.heldWork)
        printHeldWork(state);
    if (holdsAgentMessage(state)) {
        state.heldTerminalLines.append({HeldTerminalLine::Kind::work, text});
        return;
    }
    echoHeldLines(state);
    m_hooks.echoToTerminal(QLatin1Char('\n') + text);
}

void ProviderProgressHandling::echoHeldLines(Conversation& state) {
    state.noteTimer->stop();
    for (const HeldTerminalLine& held : std::exchange(state.heldTerminalLines, {}))
        m_hooks.echoToTerminal(QLatin1Char('\n') + held.text);
}

void ProviderProgressHandling::emitHeldError(Conversation& state) {
    state.errorTimer->stop();
    if (const auto held = std::exchange(state.heldSurfaceError, std::nullopt); held && m_hooks.emitEvent)
        m_hooks.emitEvent(*held);
}

void ProviderProgressHandling::releaseHeldLimits(const QString& conversationID, quint64 run) {
    const auto found = m_conversations.constFind(stateKey(conversationID, run));
    if (found == m_conversations.cend())
        return;
    const std::shared_ptr<Conversation> state = *found;
    emitHeldError(*state);
    echoHeldLines(*state);
    for (const auto& [event, target] : std::exchange(state->heldLimits, {}))
        deliverOutside(event, target);
}

void ProviderProgressHandling::endRun(const QString& conversationID, const QString& replyText,
                                      bool replyCoversLimits, quint64 run) {
    const QString key = stateKey(conversationID, run);
    const auto found = m_conversations.constFind(key);
    if (found == m_conversations.cend())
        return;
    const std::shared_ptr<Conversation> state = *found;
    // The run's state goes with it; what it holds is told below, or dropped with its pending text.
    const auto forget = qScopeGuard([this, key, run, state] {
        if (run == 0)
            return;
        state->flushTimer->stop();
        state->noteTimer->stop();
        state->errorTimer->stop();
        state->workTimer->stop();
        state->flushTimer->deleteLater();
        state->noteTimer->deleteLater();
        state->errorTimer->deleteLater();
        state->workTimer->deleteLater();
        m_conversations.remove(key);
    });
    // The terminal prints the reply whole, so a message or report it repeats or quotes is told there; so
    // do the other fronts, which show the reply as the run's answer or its failure.
    const QStringList replyLines = normalizedLines(replyText);
    state->heldTerminalLines.removeIf([&](const HeldTerminalLine& held) {
        return held.kind != HeldTerminalLine::Kind::work &&
               repeatsNoteWhole(replyLines, held.text, NoteRepetition::itselfOrQuoted);
    });
    if (state->heldSurfaceError &&
        repeatsNoteWhole(replyLines, state->heldSurfaceError->message.text, NoteRepetition::itselfOrQuoted))
        state->heldSurfaceError.reset();
    emitHeldError(*state);
    // The run's last step is shown before its answer.
    printHeldWork(*state);
    echoHeldLines(*state);
    const auto held = std::exchange(state->heldLimits, {});
    if (replyCoversLimits)
        return;
    for (const auto& [event, target] : held)
        deliverOutside(event, target);
}

QString surfaceEventTranscriptText(const BridgeSurfaceEvent& event) {
    QStringList parts;
    const QString text = event.message.text.trimmed();
    if (!text.isEmpty())
        parts.append(text);
    if (event.message.fileChange)
        parts.append(renderFileChangeText(*event.message.fileChange));
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace corvane
