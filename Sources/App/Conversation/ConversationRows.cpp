/*
 * Turns surface events and action outcomes into edits of one ordered list of rows. An event enters
 * through takeEvent: an agent's event is first mapped to an outcome and then applied, while an
 * event of another origin is placed directly by its kind and key. A row with a replacement key can
 * be found again and overwritten or removed; clearing the key makes it permanent. The edits report
 * the lowest index they affect through touched, before the list changes, so that a reader of the
 * changes can start there. Two members carry state through a turn: the keys of its changing files
 * and the kinds its relabelled rows had before.
 */
#include "Conversation/ConversationRows.h"

#include "Conversation/ConversationEntries.h"
#include "Conversation/ConversationTextLimit.h"
#include "Vocabulary/CallbackAction.h"
#include "Vocabulary/NoteRepetition.h"

namespace corvane {

namespace {

using Kind = BridgeSurfaceEvent::Kind;
using Origin = BridgeSurfaceEvent::Origin;

const QString progressKey = QString::fromLatin1(surfacekeys::providerProgress);
const QString statusKey = QString::fromLatin1(surfacekeys::statusUpdate);
const QString fileChangePrefix = QString::fromLatin1(surfacekeys::fileChangePrefix);

// File-change keys and a question's own key do not count here. New permanent rows go above the
// first row this picks, so they land below the changed files but above the status line and the
// streamed answer.
bool isTemporaryKey(const std::optional<QString>& key) {
    return key && (*key == statusKey || *key == progressKey);
}

// A prompt or a command typed in some front: the rows after it are its turn.
bool isTurnStart(Kind kind) {
    return kind == Kind::promptSubmitted || kind == Kind::slashCommandSubmitted || kind == Kind::command;
}

// The bridge's own reports of a failed run or a reached limit, as the agent's stream gave them; a
// classifier's error or limit made of the agent's words is not one.
bool isReportedFailure(Kind originalKind) {
    return originalKind == Kind::error || originalKind == Kind::usageLimit;
}

// A front's answer that tells a usage limit: the offer to recover from it, with its buttons, or the
// limit's text alone when it names no time to wait for.
bool tellsUsageLimit(const BridgeSurfaceEvent& event) {
    if (event.origin == Origin::provider)
        return false;
    // With buttons present the buttons alone decide: a keyboard that offers no recovery gives
    // false even when the event's kind is a usage limit.
    const auto& keyboard = event.message.keyboard;
    return keyboard ? offersUsageLimitRecovery(*keyboard) : event.kind == Kind::usageLimit;
}

// A permanent row of the agent's own text: its message, or what a classifier took its words for (a
// question, work, a status, an error). Temporary rows follow their own rules, and a row that carries more
// than text (buttons, files, a changed file) is more than a repetition.
bool isAgentNote(const BridgeConversationEntry& entry) {
    // A final response is not in the list, so an earlier final answer of the same turn stays even
    // when a later text repeats it.
    static const QList<Kind> notes{Kind::assistantMessage,
                                   Kind::userActionRequired,
                                   Kind::workInfo,
                                   Kind::statusUpdate,
                                   Kind::error,
                                   Kind::usageLimit,
                                   Kind::generic};
    if (!notes.contains(entry.kind) || entry.eventReplacementKey || entry.fileChange)
        return false;
    return !entry.surface || (!entry.surface->keyboard && entry.surface->attachments.isEmpty());
}

} // namespace

bool ConversationRows::hasContent(const BridgeSurfaceMessage& message) {
    return !message.text.trimmed().isEmpty() || !message.attachments.isEmpty() || message.keyboard ||
           !message.followUpTexts.isEmpty() || message.fileChange;
}

bool ConversationRows::isFileEditSummaryLine(const QString& text) {
    // The trailing space makes the word stand alone: "Updated main.cpp" matches, while
    // "Updatedness" does not, nor does a bare "Updated", whose end was trimmed. The match is
    // case-sensitive.
    static const QStringList starts{QStringLiteral("Updated "), QStringLiteral("Created "),
                                    QStringLiteral("Deleted "), QStringLiteral("Modified "),
                                    QStringLiteral("Wrote "),   QStringLiteral("Edited ")};
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    for (const QString& start : starts)
        if (trimmed.startsWith(start))
            return true;
    return false;
}

std::optional<ConversationRows::ProviderOutcome>
ConversationRows::providerConversationOutcome(const BridgeSurfaceEvent& event, bool hasContent) {
    // No outcome is different from Ignore: with none, takeEvent goes on to its rules for other
    // origins, whereas Ignore ends the handling there.
    if (event.origin != Origin::provider)
        return std::nullopt;
    const auto& key = event.presentation.replaceKey;
    // An empty message under a key is how a row is taken back: applyProviderOutcome checks the
    // content again and removes the rows of that key. Without a key there is nothing to remove.
    if (!hasContent)
        return key ? ProviderOutcome{ReplaceTemporary{*key}} : ProviderOutcome{Ignore{}};
    // A question under its own key is one row, open or closed (its buttons gone with its run).
    if (key && (event.message.keyboard || event.kind == Kind::userActionRequired))
        return ReplaceTemporary{*key};
    switch (event.kind) {
    case Kind::command:
    case Kind::promptSubmitted:
    case Kind::slashCommandSubmitted:
    case Kind::assistantMessage:
    case Kind::userActionRequired:
        return AppendPermanent{false};
    // These end the agent's turn, so the temporary rows are settled before the new row is placed.
    case Kind::finalResponse:
    case Kind::error:
    case Kind::usageLimit:
        return AppendPermanent{true};
    // Streamed text goes under the one progress key, whatever key the event has, so each piece
    // overwrites the row of the piece before it.
    case Kind::streamingResponse:
        return ReplaceTemporary{progressKey};
    case Kind::workInfo:
    case Kind::statusUpdate:
        // A changed file keeps its own key, which gives it a row of its own that later events for
        // the same key update.
        if (event.message.fileChange)
            return key ? ProviderOutcome{ReplaceTemporary{*key}} : ProviderOutcome{AppendPermanent{false}};
        // Under the status key this line would be overwritten by the next status, and the record
        // of the edit would be lost.
        if (isFileEditSummaryLine(event.message.text))
            return AppendPermanent{false};
        return ReplaceTemporary{statusKey};
    case Kind::usageSummary:
        return Ignore{};
    case Kind::generic:
        // A replaced generic line is the agent's status, whatever key it came with.
        return key ? ProviderOutcome{ReplaceTemporary{statusKey}} : ProviderOutcome{AppendPermanent{true}};
    }
    return Ignore{};
}

bool ConversationRows::takeEvent(const BridgeSurfaceEvent& event) {
    // An earlier turn's rows are never an answer's to take, so what is known of their making can go.
    if (isTurnStart(event.kind))
        m_classifiedKinds.clear();
    const bool content = hasContent(event.message);
    if (const auto outcome = providerConversationOutcome(event, content)) {
        applyProviderOutcome(*outcome, event);
        return true;
    }
    const auto& key = event.presentation.replaceKey;
    static const QList<Kind> answers{Kind::assistantMessage,
                                     Kind::finalResponse,
                                     Kind::streamingResponse,
                                     Kind::userActionRequired,
                                     Kind::error,
                                     Kind::usageLimit,
                                     Kind::generic};
    if (answers.contains(event.kind)) {
        // A keyed answer replaces just its own row, so the agent's streamed text and status line
        // stay on show around it.
        if (!key) {
            removeTemporaryEntries(progressKey);
            removeTemporaryEntries(statusKey);
        }
        // A front's answer to a prompt (the window's, the chat's) repeats what the agent said last, as the
        // agent's own final answer does; buttons under it (a recovery offer, a choice) take their key
        // along and leave the repetition a repetition.
        if (event.origin != Origin::script)
            removeAgentOutputRepeatedIn(event.message.text, tellsUsageLimit(event));
    }
    if (key) {
        if (!content) {
            removeTemporaryEntries(*key);
            return true;
        }
        // The row is looked up by key after the removals above, so its index is still right.
        replaceTemporaryEntry(makeEntries(event.message, event.origin, event.kind, *key), *key);
        return true;
    }
    if (!content)
        return false;
    // Work information goes directly above the streamed answer: [a, progress] becomes [a, work,
    // progress]. Other kinds have no anchor and go to the very end, as work does when nothing is
    // streaming.
    const std::optional<QString> anchor =
        event.kind == Kind::workInfo ? std::optional<QString>(progressKey) : std::nullopt;
    appendEntries(makeEntries(event.message, event.origin, event.kind), anchor);
    return true;
}

void ConversationRows::applyProviderOutcome(const ProviderOutcome& outcome, const BridgeSurfaceEvent& event) {
    if (const auto* replace = std::get_if<ReplaceTemporary>(&outcome)) {
        if (!hasContent(event.message)) {
            removeTemporaryEntries(replace->key);
            return;
        }
        // Remembered so that the end of the turn can make this row permanent, or a new prompt can
        // remove it.
        if (event.message.fileChange)
            m_activeFileChangeKeys.insert(replace->key);
        replaceTemporaryEntry(makeEntries(event.message, event.origin, event.kind, replace->key),
                              replace->key);
        return;
    }
    const auto* append = std::get_if<AppendPermanent>(&outcome);
    if (!append)
        return;
    // The complete message supersedes its streamed text. The status line stays, and the message is
    // placed above it.
    if (event.kind == Kind::assistantMessage)
        removeTemporaryEntries(progressKey);
    if (!append->clearTemporary) {
        appendPermanentEntries(
            rememberingClassification(makeEntries(event.message, event.origin, event.kind), event));
        return;
    }
    // The progress row is deliberately still there after these steps: a final response takes over
    // its place, id and time below. Removing it here together with the status line would leave
    // nothing to take over.
    removeTemporaryEntries(statusKey);
    promoteProviderFileChangeEntries();
    removeAgentOutputRepeatedIn(event.message.text, false);
    // The copy matters: rememberingClassification returns a reference to its argument, here a
    // temporary list that is gone after this statement.
    const auto made = rememberingClassification(makeEntries(event.message, event.origin, event.kind), event);
    if (event.kind == Kind::finalResponse && replaceProgressEntryWithFinal(made))
        return;
    // Reached by errors, limits and a final response that had no streamed row. With both temporary
    // keys gone, the append below lands at the end of the list.
    removeTemporaryEntries(progressKey);
    appendPermanentEntries(made);
}

qsizetype ConversationRows::firstIndexOfKey(const QString& key) const {
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].eventReplacementKey == key)
            return i;
    return -1;
}

qsizetype ConversationRows::firstTemporaryIndex() const {
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        if (isTemporaryKey(m_entries[i].eventReplacementKey))
            return i;
    return -1;
}

BridgeConversationEntry ConversationRows::replacing(const BridgeConversationEntry& old,
                                                    const BridgeConversationEntry& made,
                                                    const std::optional<QString>& key) const {
    // Content comes from the new row, identity and time from the old one, so whoever refers to the
    // row by id still finds it. Passing no key makes the result permanent.
    BridgeConversationEntry row = made;
    row.id = old.id;
    row.createdAt = old.createdAt;
    row.eventReplacementKey = key;
    // A row keeps the agent and the profile of its run, whatever is picked later.
    if (!row.agentName)
        row.agentName = old.agentName;
    if (!row.workProfileID)
        row.workProfileID = old.workProfileID;
    row.providerTraceID = derivedTraceID(row.providerTrace, row.providerTraceID);
    row.mlFamily = derivedMLFamily(row.providerTrace, row.mlFamily);
    return row;
}

// The predicate runs over the list twice, once to find the first match and once to remove, so it
// must give the same answer both times. Without a match the change mark stays where it was.
template <typename Matches> void ConversationRows::removeRowsIf(Matches matches) {
    const auto first = std::find_if(m_entries.cbegin(), m_entries.cend(), matches);
    if (first == m_entries.cend())
        return;
    touched(first - m_entries.cbegin());
    m_entries.removeIf(matches);
}

void ConversationRows::removeTemporaryEntries(const QString& key) {
    removeRowsIf([&](const BridgeConversationEntry& entry) { return entry.eventReplacementKey == key; });
    m_activeFileChangeKeys.remove(key);
}

void ConversationRows::boundChangedTexts() {
    // This must run before takeChanges, which moves the mark to the end and would leave nothing to
    // visit. The rows cut here already lie past the mark, so touched is not needed.
    for (qsizetype i = unchangedRows(); i < m_entries.size(); ++i) {
        // Read through a const view because the non-const index operator detaches a shared QList,
        // copying all its rows; that cost is paid only when a text is over the limit.
        const BridgeConversationEntry& entry = std::as_const(m_entries)[i];
        if (entry.text.size() > ConversationTextLimit::rowTextLimit ||
            entry.replyContext.value_or(QString()).size() > ConversationTextLimit::rowTextLimit)
            ConversationTextLimit::bound(m_entries[i]);
    }
}

void ConversationRows::appendEntries(const QList<BridgeConversationEntry>& made,
                                     const std::optional<QString>& anchorKey) {
    const qsizetype at = anchorKey ? firstIndexOfKey(*anchorKey) : -1;
    if (at < 0) {
        touched(m_entries.size());
        m_entries.append(made);
        return;
    }
    // The anchor and all below it move down: two rows put at anchor 3 take 3 and 4, and the anchor
    // becomes 5. Counting up with i keeps their order.
    touched(at);
    for (qsizetype i = 0; i < made.size(); ++i)
        m_entries.insert(at + i, made[i]);
}

void ConversationRows::replaceTemporaryEntry(const QList<BridgeConversationEntry>& made, const QString& key) {
    if (made.isEmpty())
        return;
    // A keyed row is one row: its follow-ups would have nothing to replace them later.
    const qsizetype existing = firstIndexOfKey(key);
    // Overwriting in place keeps the row where it is, so a growing answer or a changing status
    // does not jump about.
    if (existing >= 0) {
        touched(existing);
        m_entries[existing] = replacing(std::as_const(m_entries)[existing], made.first(), key);
        return;
    }
    // A new file row goes above the status line and the streamed answer; a row with another key
    // goes to the end. The key is not set on this path, so the made row must already carry it.
    const qsizetype temporary = key.startsWith(fileChangePrefix) ? firstTemporaryIndex() : -1;
    touched(temporary >= 0 ? temporary : m_entries.size());
    if (temporary >= 0)
        m_entries.insert(temporary, made.first());
    else
        m_entries.append(made.first());
}

void ConversationRows::appendPermanentEntries(const QList<BridgeConversationEntry>& made) {
    const qsizetype temporary = firstTemporaryIndex();
    if (temporary < 0) {
        touched(m_entries.size());
        m_entries.append(made);
        return;
    }
    touched(temporary);
    for (qsizetype i = 0; i < made.size(); ++i)
        m_entries.insert(temporary + i, made[i]);
}

// False means nothing was streamed, or nothing was made, and the caller has to place the rows
// itself. Follow-up rows go directly under the first.
bool ConversationRows::replaceProgressEntryWithFinal(const QList<BridgeConversationEntry>& made) {
    const qsizetype at = firstIndexOfKey(progressKey);
    if (at < 0 || made.isEmpty())
        return false;
    touched(at);
    m_entries[at] = replacing(std::as_const(m_entries)[at], made.first(), std::nullopt);
    for (qsizetype i = 1; i < made.size(); ++i)
        m_entries.insert(at + i, made[i]);
    return true;
}

void ConversationRows::promoteProviderFileChangeEntries() {
    if (m_activeFileChangeKeys.isEmpty())
        return;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const BridgeConversationEntry& entry = std::as_const(m_entries)[i];
        if (entry.eventReplacementKey && m_activeFileChangeKeys.contains(*entry.eventReplacementKey)) {
            touched(i);
            // The row stays in place and loses its key, so a later change under the same key
            // starts a new row instead of rewriting this one. The right side is evaluated before
            // the index operator can detach the list and invalidate `entry`.
            m_entries[i] = replacing(entry, entry, std::nullopt);
        }
    }
    m_activeFileChangeKeys.clear();
}

const QList<BridgeConversationEntry>&
ConversationRows::rememberingClassification(const QList<BridgeConversationEntry>& made,
                                            const BridgeSurfaceEvent& event) {
    if (event.originalKind && *event.originalKind != event.kind)
        for (const auto& entry : made)
            m_classifiedKinds.insert(entry.id, *event.originalKind);
    return made;
}

BridgeSurfaceEvent::Kind ConversationRows::originalKind(const BridgeConversationEntry& entry) const {
    // The map knows just the current turn and is emptied by setEntries; for other rows the trace
    // tells the kind, and failing that the row's present kind stands.
    if (const auto found = m_classifiedKinds.constFind(entry.id); found != m_classifiedKinds.cend())
        return *found;
    if (entry.providerTrace)
        if (const auto traced = parseBridgeSurfaceEventKind(entry.providerTrace->originalKind))
            return *traced;
    return entry.kind;
}

void ConversationRows::removeAgentOutputRepeatedIn(const QString& text, bool tellsLimit) {
    const QStringList answerLines = normalizedLines(text);
    if (answerLines.isEmpty())
        return;
    // Only the turn the answer ends: an earlier turn's messages are not this answer's.
    qsizetype turnStart = 0;
    // With rows [prompt, a, prompt, b, c] the scan stops at index 2 and sets 3, so b and c are
    // examined. Without a prompt or command the start stays 0 and the whole list counts as the
    // turn.
    for (qsizetype i = m_entries.size() - 1; i >= 0 && turnStart == 0; --i)
        if (isTurnStart(std::as_const(m_entries)[i].kind))
            turnStart = i + 1;
    // Going backwards, a removal shifts only rows already visited.
    for (qsizetype i = m_entries.size() - 1; i >= turnStart; --i) {
        const BridgeConversationEntry& entry = std::as_const(m_entries)[i];
        if (entry.origin != Origin::provider || !isAgentNote(entry))
            continue;
        // What the agent's stream reported as an error or a limit stays beside an answer, unless the
        // answer tells a limit: then it covers every limit reported, and an error it repeats.
        const Kind reported = originalKind(entry);
        const bool reportedFailure = isReportedFailure(reported);
        if (reportedFailure && !tellsLimit)
            continue;
        // A row that a classifier labelled a limit, but whose original kind was a message, is not
        // covered: it goes only if the answer repeats it whole.
        const bool covered = reportedFailure && reported == Kind::usageLimit;
        if (covered || repeatsNoteWhole(answerLines, entry.text)) {
            // The id is read before the removal, since `entry` refers into the list.
            m_classifiedKinds.remove(entry.id);
            touched(i);
            m_entries.removeAt(i);
        }
    }
}

void ConversationRows::clearTemporaryEntries() {
    removeTemporaryEntries(statusKey);
    removeTemporaryEntries(progressKey);
    // Files of an unfinished turn are removed here, unlike at a turn's proper end, where
    // promoteProviderFileChangeEntries keeps them. Rows under other keys, such as an open
    // question, stay.
    const QSet<QString> keys = m_activeFileChangeKeys;
    removeRowsIf([&](const BridgeConversationEntry& entry) {
        return entry.eventReplacementKey && keys.contains(*entry.eventReplacementKey);
    });
    m_activeFileChangeKeys.clear();
}

void ConversationRows::applyActionOutcome(const BridgeSurfaceActionOutcome& outcome,
                                          const std::optional<QUuid>& entryID) {
    // Done before the tapped row is searched for, because removing a row above it would shift its
    // index.
    removeTemporaryEntries(progressKey);
    if (outcome.replacement) {
        const auto made =
            makeEntries(*outcome.replacement, Origin::app, Kind::generic, outcome.replacementKey);
        qsizetype at = -1;
        if (entryID)
            for (qsizetype i = m_entries.size() - 1; i >= 0 && at < 0; --i)
                if (std::as_const(m_entries)[i].id == *entryID)
                    at = i;
        // An id that is missing or no longer in the list leaves `at` at -1, and the replacement is
        // then appended as new rows.
        touched(at >= 0 && !made.isEmpty() ? at : m_entries.size());
        if (at >= 0 && !made.isEmpty()) {
            const BridgeConversationEntry old = std::as_const(m_entries)[at];
            BridgeConversationEntry row = made.first();
            row.id = old.id;
            // The new row was made with the app as its origin; the tapped row's origin is put
            // back, so an agent's question remains the agent's.
            row.origin = old.origin;
            // An answered question still names the agent that asked it.
            if (!row.agentName)
                row.agentName = old.agentName;
            row.createdAt = old.createdAt;
            // Without a new key the old one is kept, so a later event under that key still finds
            // this row.
            row.eventReplacementKey =
                outcome.replacementKey ? outcome.replacementKey : old.eventReplacementKey;
            row.providerTraceID = derivedTraceID(row.providerTrace, row.providerTraceID);
            row.mlFamily = derivedMLFamily(row.providerTrace, row.mlFamily);
            m_entries[at] = row;
            // Follow-ups go to the end of the list, not under the replaced row.
            m_entries.append(made.mid(1));
        } else {
            m_entries.append(made);
        }
    }
    // The mark can only move up, so this does not undo the lower index noted for a replacement.
    touched(m_entries.size());
    for (const auto& message : outcome.appended)
        m_entries.append(makeEntries(message, Origin::app, Kind::generic));
}

void ConversationRows::setOutputCategory(const QString& traceID, ProviderOutputCategory category) {
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (std::as_const(m_entries)[i].providerTraceID != traceID)
            continue;
        touched(i);
        // The mutable reference is taken only for a matching row, so a call that matches nothing
        // neither detaches the list nor marks a change.
        BridgeConversationEntry& entry = m_entries[i];
        entry.outputCategory = category;
        entry.providerTraceID = derivedTraceID(entry.providerTrace, entry.providerTraceID);
        entry.mlFamily = derivedMLFamily(entry.providerTrace, entry.mlFamily);
    }
}

} // namespace corvane
