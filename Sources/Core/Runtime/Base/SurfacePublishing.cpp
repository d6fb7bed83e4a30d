/*
 * Wraps what the bridge says into surface events and sends each one through a single exit. The
 * publishing methods give a message with buttons an interaction host key, have InteractionHosts
 * remember its button titles under that key, and then go through publish() to emitSurfaceEvent(),
 * which calls the delivery callback and keeps the event in a bounded list. The free functions hold
 * no state: they choose an event's kind, render questions and inbound Telegram messages as text,
 * and decide whether an input starts a run.
 */
#include "Runtime/Base/SurfacePublishing.h"

#include "AgentRun/CodexUserInputRequest.h"
#include "Runtime/Base/InteractionHosts.h"
#include "Runtime/Base/PromptEnvelope.h"
#include "Telegram/TelegramWireTypes.h"
#include "Vocabulary/TelegramBridgeCommand.h"

#include <QStringList>

namespace corvane {

SurfacePublishing::SurfacePublishing(InteractionHosts& hosts,
                                     std::function<void(const BridgeSurfaceEvent&)> deliver, QObject* parent)
    : QObject(parent), m_hosts(hosts), m_deliver(std::move(deliver)) {}

void SurfacePublishing::emitSurfaceEvent(const BridgeSurfaceEvent& event) {
    // An empty callback is allowed, and the event is still kept. Delivery comes before the append,
    // so a callback that reads surfaceEvents() does not find this event there yet.
    if (m_deliver)
        m_deliver(event);
    m_events.append(event);
    // The oldest events stand at the front of the list: the append that makes 61 removes 61 - 60 =
    // 1 of them.
    if (m_events.size() > keptEventCount)
        m_events.remove(0, m_events.size() - keptEventCount);
}

void SurfacePublishing::setSurfaceWorking(bool working, BridgeSurfaceEvent::Origin origin) {
    // Only the window's origin moves the flag, and the signal is sent only when the value changes.
    // The control event below goes out on every call, for any origin and also for a repeated
    // value.
    if (origin == BridgeSurfaceEvent::Origin::app && m_appSurfaceIsWorking != working) {
        m_appSurfaceIsWorking = working;
        emit appSurfaceIsWorkingChanged(working);
    }
    BridgeSurfaceEvent event;
    event.id = QUuid::createUuid();
    event.origin = origin;
    event.kind = BridgeSurfaceEvent::Kind::generic;
    event.control = BridgeSurfaceEvent::Control{working};
    emitSurfaceEvent(event);
}

void SurfacePublishing::publish(BridgeSurfaceEvent::Origin origin, BridgeSurfaceEvent::Kind kind,
                                const BridgeSurfaceMessage& message, const std::optional<QString>& hostKey) {
    BridgeSurfaceEvent event;
    event.id = QUuid::createUuid();
    event.origin = origin;
    event.kind = kind;
    event.message = message;
    if (hostKey)
        event.presentation = BridgeSurfaceEvent::Presentation::replace(*hostKey);
    emitSurfaceEvent(event);
}

QList<std::optional<QString>>
SurfacePublishing::publishCommandOutput(const BridgeSurfaceActionOutcome& outcome,
                                        BridgeSurfaceEvent::Origin origin) {
    if (outcome.replacement) {
        // A key the outcome brings is kept even when the new message has no buttons. A new key is
        // made only when there is a keyboard and no key came with it.
        std::optional<QString> hostKey = outcome.replacementKey;
        if (!hostKey && outcome.replacement->keyboard)
            hostKey = InteractionHosts::newInteractionKey();
        // A replacement without buttons drops the titles remembered for its key.
        if (hostKey)
            m_hosts.rememberButtonTitles(*hostKey, *outcome.replacement);
        publish(origin, inferSurfaceEventKind(*outcome.replacement), *outcome.replacement, hostKey);
    }
    // Entry i belongs to appended message i. The replacement's key is not part of the result.
    QList<std::optional<QString>> keys;
    for (const auto& message : outcome.appended) {
        std::optional<QString> hostKey;
        if (message.keyboard) {
            // The titles are remembered before publish(), because the delivery callback runs
            // inside it and may look them up at once.
            hostKey = InteractionHosts::newInteractionKey();
            m_hosts.rememberButtonTitles(*hostKey, message);
        }
        publish(origin, inferSurfaceEventKind(message), message, hostKey);
        keys.append(hostKey);
    }
    return keys;
}

QList<std::optional<QString>>
SurfacePublishing::assignInteractionHostKeys(const QList<BridgeSurfaceMessage>& messages,
                                             BridgeSurfaceEvent::Origin origin,
                                             BridgeSurfaceEvent::Kind kind) {
    // One entry is added per message, empty for a message without buttons, so a caller can match
    // keys to messages by position.
    QList<std::optional<QString>> keys;
    for (const auto& message : messages) {
        std::optional<QString> hostKey;
        if (message.keyboard) {
            hostKey = InteractionHosts::newInteractionKey();
            m_hosts.rememberButtonTitles(*hostKey, message);
        }
        publish(origin, kind, message, hostKey);
        keys.append(hostKey);
    }
    return keys;
}

namespace {

// Whether "failed:" or "error:" stands in the text, in any case. Looked for from each colon: the answer to
// every message passes here, and a long one holds few colons.
bool namesAFailure(QStringView text) {
    // In "Build Failed: x" the colon stands at 12, the six characters before it are "Failed", and
    // the text counts as a failure. A text without a colon ends the loop at once.
    for (qsizetype colon = text.indexOf(u':'); colon >= 0; colon = text.indexOf(u':', colon + 1)) {
        const auto before = [&](QLatin1StringView word) {
            // The length test must come first, as sliced() needs a start inside the text: with a
            // colon at 0 the start would be 0 - 6.
            return colon >= word.size() &&
                   text.sliced(colon - word.size(), word.size()).compare(word, Qt::CaseInsensitive) == 0;
        };
        if (before(QLatin1StringView("failed")) || before(QLatin1StringView("error")))
            return true;
    }
    return false;
}

} // namespace

BridgeSurfaceEvent::Kind inferSurfaceEventKind(const BridgeSurfaceMessage& message) {
    using Kind = BridgeSurfaceEvent::Kind;
    // The order of the tests is the precedence: a message with buttons asks for an action even
    // when its text also names an error.
    if (message.keyboard)
        return Kind::userActionRequired;
    if (message.tellsUsageLimit)
        return Kind::usageLimit;
    // What a run that succeeded answered (an agent's answer, which may quote any error it fixed) is no
    // failure: only the bridge's own texts are read for one.
    if (message.processExitCode == 0)
        return Kind::generic;
    if (namesAFailure(message.text))
        return Kind::error;
    return Kind::generic;
}

QString userInputRequestText(const CodexUserInputRequest& request) {
    // The empty entries become blank lines: title T, message M and options A and B give "T", "",
    // "M", "", "Options:", "- A", "- B", one per line.
    QStringList lines{request.title, QString(), request.message};
    if (!request.options.isEmpty()) {
        lines << QString() << QStringLiteral("Options:");
        for (const auto& option : request.options)
            lines << QStringLiteral("- ") + option.title;
    }
    return lines.join(QLatin1Char('\n'));
}

std::optional<BridgeSurfaceMessage>
inboundEchoMessage(const TelegramMessage& message, const std::optional<QString>& text,
                   const QList<BridgeSurfaceAttachment>& pendingAttachments) {
    const QString attachmentHeader = QStringLiteral("[Telegram attachment]");
    QStringList lines;
    if (text && !text->trimmed().isEmpty())
        lines.append(text->trimmed());
    if (message.photo) {
        lines.append(attachmentHeader);
        lines.append(QStringLiteral("- image: attached photo"));
    }
    if (message.document) {
        const QString name = message.document->fileName.value_or(QStringLiteral("attached file"));
        const bool image = message.document->mimeType &&
                           message.document->mimeType->toLower().startsWith(QStringLiteral("image/"));
        // A message that carries both a photo and a document shows the header once, above both
        // lines.
        if (!message.photo)
            lines.append(attachmentHeader);
        lines.append(QStringLiteral("- ") + (image ? QStringLiteral("image") : QStringLiteral("file")) +
                     QStringLiteral(": ") + name);
    }
    // Pending attachments alone make no echo; they only go along with a text, a photo or a
    // document.
    if (lines.isEmpty())
        return std::nullopt;
    BridgeSurfaceMessage echo;
    echo.text = lines.join(QLatin1Char('\n'));
    echo.replyContext = quotedMessageContext(message);
    echo.attachments = pendingAttachments;
    return echo;
}

bool inputStartsRun(BridgeSurfaceEvent::Kind kind, const std::optional<TelegramBridgeCommand>& command,
                    const InputWaits& waits) {
    // An unset callback counts as "not waiting", so a prompt then starts a run.
    if (kind == BridgeSurfaceEvent::Kind::promptSubmitted)
        return !(waits.chatWaitsForText && waits.chatWaitsForText());
    if (kind != BridgeSurfaceEvent::Kind::slashCommandSubmitted || !command)
        return false;
    // Only a custom command can start a run here; every other parsed command gives false.
    const auto* custom = std::get_if<TelegramBridgeCommand::Custom>(&command->value);
    return custom && !(waits.namesStoredScript && waits.namesStoredScript(custom->name));
}

} // namespace corvane
