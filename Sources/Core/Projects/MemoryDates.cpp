/*
 * Formats and parses the store's dates by passing them to the memory core, with the bridge
 * converting texts and times on the way in and out.
 */
#include "Projects/MemoryDates.h"

#include "MemoryCore/MemoryTime.h"
#include "Projects/MemoryCoreBridge.h"

namespace corvane {

namespace {

namespace bridge = ProjectMemoryStore::bridge;

// A text the core cannot parse stays an absent value rather than an invalid date.
std::optional<QDateTime> qtDate(const std::optional<memorycore::Time>& time) {
    return time ? std::optional<QDateTime>(bridge::qtTime(*time)) : std::nullopt;
}

} // namespace

QString memoryDateText(const QDateTime& date) {
    return bridge::qtText(memorycore::memoryDateText(bridge::coreTime(date)));
}

std::optional<QDateTime> parseMemoryISODate(const QString& text) {
    return qtDate(memorycore::parseMemoryISODate(bridge::coreText(text)));
}

std::optional<QDateTime> memoryDateFromText(const QString& text) {
    return qtDate(memorycore::memoryDateFromText(bridge::coreText(text)));
}

QDateTime memoryNow() {
    return bridge::qtTime(memorycore::memoryNow());
}

} // namespace corvane
