/*
 * Thins a stream of progress updates so that growing text is not sent again at every step. Text
 * updates are weighed against two pieces of state, the pending text and the last one emitted,
 * while other kinds first push out the pending text and then pass through. Streamed text waits
 * until it is flushed or displaced by different text; assistant and final messages can go out at
 * once. Comparisons use whitespace-normalised text, but released updates keep their own text.
 */
#include "Runtime/Prompt/ProgressCoalescer.h"

#include "Platform/GraphemeText.h"

#include <QRegularExpression>
#include <QStringList>

namespace corvane {

namespace {

// Streamed text 0, assistant message 1, final response 2; the other kinds follow in declaration order.
int rank(const ProviderProgressUpdate& update) {
    return int(update.value.index());
}

bool isAssistantOrFinal(const ProviderProgressUpdate& update) {
    return std::holds_alternative<ProviderProgressUpdate::AssistantMessage>(update.value) ||
           std::holds_alternative<ProviderProgressUpdate::FinalResponse>(update.value);
}

QStringList graphemes(const QString& text) {
    QStringList pieces;
    const QList<qsizetype> boundaries = graphemeBoundaries(text);
    for (qsizetype i = 1; i < boundaries.size(); ++i)
        pieces.append(text.mid(boundaries[i - 1], boundaries[i] - boundaries[i - 1]));
    return pieces;
}

bool isStreaming(const ProviderProgressUpdate& update) {
    return std::holds_alternative<ProviderProgressUpdate::StreamingResponse>(update.value);
}

} // namespace

// Each run of whitespace, Unicode spaces included, becomes one space and the ends are trimmed, so
// "a \n b" equals "a b".
QString normalizedProgressText(const ProviderProgressUpdate& update) {
    static const QRegularExpression whitespace(QStringLiteral("\\s+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return update.text().split(whitespace, Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

bool isTextProgress(const ProviderProgressUpdate& update) {
    return rank(update) <= 2;
}

// Compares whole graphemes, so a letter with its combining mark counts once. The longer text must
// really be longer, but small rewrites are tolerated: with 20 shorter characters, a common start
// of 17 gives 0.85 and passes, while 16 gives 0.8 and fails. An empty shorter text returns true
// before the division.
bool ProviderProgressCoalescer::isTextContinuation(const QString& longer, const QString& shorter) {
    const QStringList longerCharacters = graphemes(longer);
    const QStringList shorterCharacters = graphemes(shorter);
    if (shorterCharacters.size() >= longerCharacters.size())
        return false;
    qsizetype common = 0;
    while (common < shorterCharacters.size() && longerCharacters[common] == shorterCharacters[common])
        ++common;
    if (common == shorterCharacters.size())
        return true;
    return double(common) / double(shorterCharacters.size()) >= 0.85;
}

// The same text may pass again only as a higher kind: a final "Done" after an assistant "Done"
// goes out, but not the reverse.
bool ProviderProgressCoalescer::isRedundantWithLastEmitted(const ProviderProgressUpdate& update) const {
    if (!lastEmittedMessage || normalizedProgressText(*lastEmittedMessage) != normalizedProgressText(update))
        return false;
    if (!isTextProgress(update))
        return true;
    return isTextProgress(*lastEmittedMessage) && rank(*lastEmittedMessage) >= rank(update);
}

QList<ProviderProgressUpdate> ProviderProgressCoalescer::emitIfChanged(const ProviderProgressUpdate& update) {
    if (normalizedProgressText(update).isEmpty() || isRedundantWithLastEmitted(update))
        return {};
    lastEmittedMessage = update;
    return {update};
}

QList<ProviderProgressUpdate> ProviderProgressCoalescer::flushPending() {
    if (!pendingMessage)
        return {};
    // The slot is emptied first. A message that was emitted on arrival and stayed pending is
    // dropped by emitIfChanged, so a flush does not send it twice.
    const ProviderProgressUpdate pending = *std::exchange(pendingMessage, std::nullopt);
    return emitIfChanged(pending);
}

void ProviderProgressCoalescer::reset() {
    pendingMessage.reset();
    lastEmittedMessage.reset();
}

QList<ProviderProgressUpdate> ProviderProgressCoalescer::ingest(const ProviderProgressUpdate& update) {
    if (isTextProgress(update))
        return coalesceStreamingText(update);
    // Anything else is news in its own right: it is never held back or deduplicated, and it goes out
    // after the text it interrupts.
    QList<ProviderProgressUpdate> released = flushPending();
    // Appended without touching lastEmittedMessage, so text repeated after the interruption is
    // still recognised.
    released.append(update);
    return released;
}

QList<ProviderProgressUpdate>
ProviderProgressCoalescer::coalesceStreamingText(const ProviderProgressUpdate& update) {
    const QString text = normalizedProgressText(update);
    if (text.isEmpty() || isRedundantWithLastEmitted(update))
        return {};
    if (!pendingMessage) {
        pendingMessage = update;
        // An assistant or final message goes out now yet stays pending, so that later text can be
        // compared with it.
        return isStreaming(update) ? QList<ProviderProgressUpdate>() : emitIfChanged(update);
    }
    const QString pending = normalizedProgressText(*pendingMessage);
    // The update repeats the pending text or only its beginning, as "Reading" does after "Reading
    // the file". A lower kind is ignored; an equal or higher one takes the slot.
    if (text == pending || pending.startsWith(text)) {
        if (rank(update) < rank(*pendingMessage))
            return {};
        pendingMessage = update;
        return shouldEmitReplacement(update) ? emitIfChanged(update) : QList<ProviderProgressUpdate>();
    }
    // A repeated tail adds nothing: "the tests" is dropped while "run the tests" is pending.
    if (pending.endsWith(text))
        return {};
    if (isTextContinuation(text, pending)) {
        // The longer text covers the shorter, which is replaced without being released.
        pendingMessage = update;
        return isStreaming(update) ? QList<ProviderProgressUpdate>() : emitIfChanged(update);
    }
    // The text went another way: the displaced text is finished, as an assistant message, when it is
    // worth keeping.
    ProviderProgressUpdate displaced = *pendingMessage;
    pendingMessage = update;
    QList<ProviderProgressUpdate> released;
    // Judged by its original kind, before the conversion below, so the minimum length still
    // applies to streamed text.
    if (shouldFlushReplacedPending(displaced)) {
        if (isStreaming(displaced))
            displaced = {ProviderProgressUpdate::AssistantMessage{displaced.text()}};
        released += emitIfChanged(displaced);
    }
    // The new text follows the displaced one; a streamed update stays pending instead.
    if (isAssistantOrFinal(update))
        released += emitIfChanged(update);
    return released;
}

bool ProviderProgressCoalescer::shouldEmitReplacement(const ProviderProgressUpdate& update) const {
    if (!lastEmittedMessage)
        return isAssistantOrFinal(update);
    // Once something was emitted, only the same text as a higher kind goes out at once; other
    // replacements wait in the slot.
    if (normalizedProgressText(*lastEmittedMessage) != normalizedProgressText(update))
        return false;
    return isTextProgress(update) &&
           (!isTextProgress(*lastEmittedMessage) || rank(*lastEmittedMessage) < rank(update));
}

bool ProviderProgressCoalescer::shouldFlushReplacedPending(const ProviderProgressUpdate& displaced) const {
    if (lastEmittedMessage &&
        normalizedProgressText(*lastEmittedMessage) == normalizedProgressText(displaced)) {
        // The value -1 places a non-text kind below every text kind.
        const int lastRank = isTextProgress(*lastEmittedMessage) ? rank(*lastEmittedMessage) : -1;
        if (std::holds_alternative<ProviderProgressUpdate::FinalResponse>(lastEmittedMessage->value) ||
            !isTextProgress(displaced) || lastRank >= rank(displaced))
            return true;
    }
    const QString text = normalizedProgressText(displaced);
    // A streamed fragment below the minimum length is discarded when displaced; assistant and
    // final text need only be non-empty.
    if (isStreaming(displaced))
        return graphemeCountUpTo(text, minimumFinalizedStreamingLength) >= minimumFinalizedStreamingLength;
    return !text.isEmpty();
}

} // namespace corvane
