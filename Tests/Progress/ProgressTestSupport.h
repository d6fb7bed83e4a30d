/*
 * Builds a trace entry with a fixed session, sequence and timestamp, so that a test spells out
 * only the ID, text, labels and kind it is about.
 */
#pragma once

#include "Progress/ProviderProgressNormalizedTraceEntry.h"

#include <optional>

namespace corvane::test {

inline ProviderProgressNormalizedTraceEntry traceEntry(const QString& id, const QString& text,
                                                       std::optional<QString> family = std::nullopt,
                                                       std::optional<QString> category = std::nullopt,
                                                       const QString& kind = QStringLiteral("workInfo")) {
    ProviderProgressNormalizedTraceEntry entry;
    entry.traceID = id;
    entry.sessionID = QStringLiteral("session");
    // Entries share the number 1, so a test that depends on order has to set it.
    entry.sequence = 1;
    entry.timestamp = QStringLiteral("2026-01-02T03:04:05Z");
    entry.originalKind = kind;
    // Labels left out stay nullopt, which differs from an empty string.
    entry.trainingFamily = std::move(family);
    entry.outputCategory = std::move(category);
    entry.text = text;
    return entry;
}

} // namespace corvane::test
