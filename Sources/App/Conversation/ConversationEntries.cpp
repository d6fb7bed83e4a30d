/*
 * Turns a surface message into the rows of the conversation and works out what each shows.
 * makeEntries resolves the text once, hands it to displaySurfaceMessage for the drawn copy, and
 * asks resolveOutputCategory for the category of the main row. That category comes from a chain of
 * sources, where an absent or unreadable value passes the question to the next one. The stored
 * traces are read only when the message's own trace gives no answer and a trace id was passed.
 */
#include "Conversation/ConversationEntries.h"

#include "Localization/BridgeLocalizedTextResolve.h"
#include "Localization/LocalizedText.h"
#include "Progress/ProgressTraceStore.h"
#include "Progress/ProviderOutputCategoryClassifier.h"

namespace corvane {

namespace {

using Kind = BridgeSurfaceEvent::Kind;

// The switch has no default, so a compiler can warn when a new kind is left out; the return after
// it covers a value outside the enumeration.
std::optional<ProviderOutputCategory> categoryOfKind(Kind kind) {
    switch (kind) {
    case Kind::command:
    case Kind::promptSubmitted:
    case Kind::slashCommandSubmitted:
    case Kind::usageSummary:
        return std::nullopt;
    case Kind::assistantMessage:
    case Kind::finalResponse:
    case Kind::streamingResponse:
    case Kind::generic:
        return ProviderOutputCategory::message;
    case Kind::workInfo:
    case Kind::statusUpdate:
        return ProviderOutputCategory::workInfo;
    case Kind::userActionRequired:
        return ProviderOutputCategory::userInputChoice;
    case Kind::error:
    case Kind::usageLimit:
        return ProviderOutputCategory::systemError;
    }
    return std::nullopt;
}

// An absent name and one that does not parse give the same empty result, which lets callers fall
// through to their next source.
std::optional<ProviderOutputCategory> validCategory(const std::optional<QString>& raw) {
    return raw ? parseProviderOutputCategory(*raw) : std::nullopt;
}

// What the stored traces say of one trace id. The list is shared and read again only when the trace
// file changed, so a snapshot of many rows reads the file at most once.
std::optional<ProviderOutputCategory> storedCategory(const QString& traceID) {
    const auto entries = loadSharedNormalizedTraceEntries();
    if (!entries)
        return std::nullopt;
    for (const auto& entry : *entries) {
        // The first entry with this id decides. Every path below returns, so a later entry with
        // the same id is not looked at.
        if (entry.traceID != traceID)
            continue;
        if (const auto labelled = validCategory(entry.outputCategory))
            return labelled;
        // A recorded reason for having no prediction makes the stored prediction count for
        // nothing, even if a category stands beside it.
        if (!entry.outputPredictionUnavailableReason)
            if (const auto predicted = validCategory(entry.outputPredictionCategory))
                return predicted;
        // With neither a usable label nor a usable prediction, the text is classified now against
        // the whole list. If that fails too, the empty result sends resolveOutputCategory on to
        // the row's kind.
        const auto prediction = classifyProviderOutputCategory(entry.text, *entries);
        if (!prediction.unavailableReason)
            return parseProviderOutputCategory(prediction.category);
        return std::nullopt;
    }
    return std::nullopt;
}

QString resolvedText(const BridgeSurfaceMessage& message) {
    if (const auto text = resolve(message.localizedText))
        return *text;
    return message.text;
}

} // namespace

bool tellsRunFailure(BridgeSurfaceEvent::Origin origin, BridgeSurfaceEvent::Kind kind,
                     const std::optional<QString>& agentName) {
    using Origin = BridgeSurfaceEvent::Origin;
    // An error from a script or a provider gives false even with an agent named, and so does an
    // error from elsewhere whose agent name is absent or empty.
    return kind == Kind::error && origin != Origin::provider && origin != Origin::script && agentName &&
           !agentName->isEmpty();
}

std::optional<QString> derivedTraceID(const std::optional<ProviderProgressSurfaceTrace>& trace,
                                      const std::optional<QString>& fallback) {
    return trace ? std::optional<QString>(trace->traceID) : fallback;
}

std::optional<QString> derivedMLFamily(const std::optional<ProviderProgressSurfaceTrace>& trace,
                                       const std::optional<QString>& fallback) {
    // A trace can exist without a family, so unlike the trace id this falls back to the message's
    // value even when there is a trace.
    return trace && trace->mlFamily ? trace->mlFamily : fallback;
}

std::optional<ProviderOutputCategory>
resolveOutputCategory(const std::optional<ProviderProgressSurfaceTrace>& trace,
                      const std::optional<QString>& traceID, BridgeSurfaceEvent::Kind kind) {
    if (trace) {
        if (!trace->outputPredictionUnavailableReason)
            if (const auto predicted = validCategory(trace->outputPredictionCategory))
                return predicted;
        // A resolved kind that parses ends the search, even when it has no category: Kind::command
        // returns an empty result here, and neither the stored traces nor `kind` is asked. Only a
        // kind that does not parse lets the search go on.
        if (trace->resolvedKind)
            if (const auto resolvedKind = parseBridgeSurfaceEventKind(*trace->resolvedKind))
                return categoryOfKind(*resolvedKind);
    }
    if (traceID)
        if (const auto stored = storedCategory(*traceID))
            return stored;
    return categoryOfKind(kind);
}

BridgeSurfaceButtonRows localizedKeyboardRows(const BridgeSurfaceButtonRows& rows) {
    // The table holds keys, not translated titles. It is built once, while the text for a key is
    // looked up at each call.
    static const QList<std::pair<QString, QString>> standardTitles{
        {QStringLiteral("Close"), QStringLiteral("command.button.close")},
        {QStringLiteral("Cancel"), QStringLiteral("command.button.cancel")},
        {QStringLiteral("< Back"), QStringLiteral("command.button.backAngle")},
    };
    BridgeSurfaceButtonRows shown;
    shown.reserve(rows.size());
    for (const auto& row : rows) {
        QList<BridgeSurfaceButton> buttons;
        buttons.reserve(row.size());
        for (const auto& button : row) {
            QString title = button.title;
            if (const auto localized = resolve(button.localizedTitle)) {
                title = *localized;
            } else {
                // Only an exact match is translated: "Close" is looked up under
                // command.button.close, while a title outside the table stays as it came. The
                // comparison uses the button's own title, so a title already translated cannot
                // match a later pair.
                for (const auto& [plain, key] : standardTitles)
                    if (button.title == plain)
                        title = localizedText(key, QStringLiteral("BridgeCommands"));
            }
            buttons.append({title, button.actionID, button.role, std::nullopt, button.spokenTitle});
        }
        shown.append(buttons);
    }
    return shown;
}

BridgeSurfaceMessage displaySurfaceMessage(const BridgeSurfaceMessage& message, const QString& resolvedText) {
    // Members are copied one by one, so one that is not named here keeps its default in the drawn
    // message. That holds for the agent name and the localised text, which is already resolved
    // into `text`. A new member the page needs must be added here.
    BridgeSurfaceMessage shown;
    shown.text = resolvedText;
    shown.replyContext = message.replyContext;
    if (message.keyboard)
        shown.keyboard = BridgeSurfaceKeyboard{localizedKeyboardRows(message.keyboard->rows)};
    shown.attachments = message.attachments;
    shown.fileChange = message.fileChange;
    shown.providerTrace = message.providerTrace;
    shown.providerTraceID = derivedTraceID(message.providerTrace, message.providerTraceID);
    shown.mlFamily = derivedMLFamily(message.providerTrace, message.mlFamily);
    shown.workProfileID = message.workProfileID;
    return shown;
}

QList<BridgeConversationEntry> makeEntries(const BridgeSurfaceMessage& message,
                                           BridgeSurfaceEvent::Origin origin, BridgeSurfaceEvent::Kind kind,
                                           const std::optional<QString>& replacementKey) {
    const QString text = resolvedText(message);
    // The time is taken once and shared by all rows of the message, so createdAt cannot order them
    // among themselves; their place in the list does.
    const QDateTime now = QDateTime::currentDateTimeUtc();

    BridgeConversationEntry main;
    main.id = QUuid::createUuid();
    main.origin = origin;
    main.kind = kind;
    main.createdAt = now;
    main.text = text;
    main.replyContext = message.replyContext;
    main.surface = displaySurfaceMessage(message, text);
    main.eventReplacementKey = replacementKey;
    main.fileChange = message.fileChange;
    main.providerTrace = message.providerTrace;
    main.providerTraceID = derivedTraceID(message.providerTrace, message.providerTraceID);
    main.mlFamily = derivedMLFamily(message.providerTrace, message.mlFamily);
    main.workProfileID = message.workProfileID;
    main.agentName = message.agentName;
    main.outputCategory = resolveOutputCategory(message.providerTrace, message.providerTraceID, kind);

    // A message with two follow-ups gives three rows, one without any gives one. Each row has an
    // id of its own, while the shared replacement key ties them together. Follow-up rows get no
    // surface, trace or category, and an empty follow-up text still makes a row.
    QList<BridgeConversationEntry> entries{main};
    for (const QString& followUp : message.followUpTexts) {
        BridgeConversationEntry row;
        row.id = QUuid::createUuid();
        row.origin = origin;
        row.kind = kind;
        row.createdAt = now;
        row.text = followUp;
        row.eventReplacementKey = replacementKey;
        row.agentName = message.agentName;
        entries.append(row);
    }
    return entries;
}

} // namespace corvane
