#pragma once

#include "Vocabulary/ProviderProgressUpdate.h"

#include <QList>
#include <QString>
#include <optional>

namespace corvane {

// Agents stream their answer as overlapping snapshots; this decides which text updates reach the
// surfaces, so that a chat sees one growing live text rather than a flood of near-copies, and a finished
// text is not lost when the agent moves on. It holds back the newest text update (the caller flushes it
// after a quiet spell) and remembers the last text it let through. One per conversation; a plain value.
class ProviderProgressCoalescer {
public:
    static constexpr qsizetype defaultMinimumFinalizedStreamingLength = 16;

    std::optional<ProviderProgressUpdate> pendingMessage;
    std::optional<ProviderProgressUpdate> lastEmittedMessage;
    // A streamed text shorter than this is dropped when the stream turns to something unrelated.
    qsizetype minimumFinalizedStreamingLength = defaultMinimumFinalizedStreamingLength;

    // The updates to publish now, in order.
    QList<ProviderProgressUpdate> ingest(const ProviderProgressUpdate& update);
    // The update, unless its text is blank or repeats what was last let through.
    QList<ProviderProgressUpdate> emitIfChanged(const ProviderProgressUpdate& update);
    // Takes the held update out and lets it through when it changed anything: the flush after silence.
    QList<ProviderProgressUpdate> flushPending();
    void reset();

    bool isRedundantWithLastEmitted(const ProviderProgressUpdate& update) const;

    // Whether `longer` continues the shorter `shorter`: it begins with it, or at least 85 % of the shorter
    // text's characters are a common start of both (a snapshot whose tail was rewritten).
    static bool isTextContinuation(const QString& longer, const QString& shorter);

private:
    QList<ProviderProgressUpdate> coalesceStreamingText(const ProviderProgressUpdate& update);
    bool shouldEmitReplacement(const ProviderProgressUpdate& update) const;
    bool shouldFlushReplacedPending(const ProviderProgressUpdate& displaced) const;
};

// Trimmed, every run of white space one space: texts that differ only in spacing are the same text.
QString normalizedProgressText(const ProviderProgressUpdate& update);
bool isTextProgress(const ProviderProgressUpdate& update);

} // namespace corvane
