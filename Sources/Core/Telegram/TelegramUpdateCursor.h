#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

namespace corvane {

// Where the long poll stands: the newest update id taken from Telegram and the offset that confirms it.
// The ids come from the network, so each is judged before any arithmetic is done with it: a negative id,
// the greatest 64-bit id (no offset can follow it) and an id that is not newer than the last one taken
// are refused, and the position never moves backwards. The stored position is a 64-bit integer; a
// floating-point value that older versions wrote still reads when it is a whole number in range.
class TelegramUpdateCursor {
public:
    enum class Verdict { taken, negative, atTopOfRange, notNewer };

    TelegramUpdateCursor() = default;
    // The position kept under "telegram.lastUpdateID": a whole number of 1 or more with room for an offset
    // after it; anything else is no position.
    static TelegramUpdateCursor restored(const std::optional<QJsonValue>& stored);
    static QJsonValue storedValue(qint64 updateID) { return QJsonValue(updateID); }

    std::optional<qint64> lastTaken() const { return m_lastTaken; }
    // The offset of the next getUpdates: the last id taken + 1.
    std::optional<qint64> offset() const;

    // Whether `updateID` may be taken now; changes nothing.
    Verdict judge(qint64 updateID) const;
    // Takes the id when `judge` allows it; otherwise the position stays as it was.
    Verdict take(qint64 updateID);
    void forget() { m_lastTaken.reset(); }

    // The log line for an id that was not taken.
    QString skipText(qint64 updateID, Verdict verdict) const;

private:
    std::optional<qint64> m_lastTaken;
};

} // namespace corvane
