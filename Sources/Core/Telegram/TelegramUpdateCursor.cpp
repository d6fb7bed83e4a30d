/*
 * Remembers the last update id taken and derives the next poll's offset from it. Judging an id
 * changes nothing, while taking it records the id if the verdict allows. A restored id passes the
 * same judgement, so neither route can store one whose offset would overflow.
 */
#include "Telegram/TelegramUpdateCursor.h"

#include "Platform/JsonDecoding.h"

#include <limits>

namespace corvane {

TelegramUpdateCursor TelegramUpdateCursor::restored(const std::optional<QJsonValue>& stored) {
    TelegramUpdateCursor cursor;
    const auto id = stored ? json::decodeInteger(*stored) : std::nullopt;
    // A stored 0 is turned down here although judge() would take it; the cursor then starts
    // without an offset.
    if (id && *id >= 1 && cursor.judge(*id) == Verdict::taken)
        cursor.m_lastTaken = *id;
    return cursor;
}

std::optional<qint64> TelegramUpdateCursor::offset() const {
    if (!m_lastTaken)
        return std::nullopt;
    return *m_lastTaken + 1; // never the greatest id: take() refuses it
}

TelegramUpdateCursor::Verdict TelegramUpdateCursor::judge(qint64 updateID) const {
    if (updateID < 0)
        return Verdict::negative;
    if (updateID == std::numeric_limits<qint64>::max())
        return Verdict::atTopOfRange;
    // Gaps are fine: after 41, ids 40 and 41 are refused but 45 is taken, making the next offset
    // 46.
    if (m_lastTaken && updateID <= *m_lastTaken)
        return Verdict::notNewer;
    return Verdict::taken;
}

TelegramUpdateCursor::Verdict TelegramUpdateCursor::take(qint64 updateID) {
    const Verdict verdict = judge(updateID);
    if (verdict == Verdict::taken)
        m_lastTaken = updateID;
    return verdict;
}

QString TelegramUpdateCursor::skipText(qint64 updateID, Verdict verdict) const {
    const QString head = QStringLiteral("Skipped Telegram update %1: ").arg(updateID);
    switch (verdict) {
    case Verdict::negative:
        return head + QStringLiteral("update ids are never negative.");
    case Verdict::atTopOfRange:
        return head + QStringLiteral("no offset can follow the greatest update id.");
    case Verdict::notNewer:
        // A refused id leaves the cursor unchanged, so this still names the id it was compared
        // with.
        return head + QStringLiteral("not newer than update %1, taken before.").arg(m_lastTaken.value_or(0));
    case Verdict::taken:
        break;
    }
    return {};
}

} // namespace corvane
