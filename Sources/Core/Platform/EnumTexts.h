#pragma once

#include <QLatin1String>
#include <QString>
#include <array>
#include <optional>
#include <utility>

namespace corvane {

// The one table of raw texts of an enumeration: lookups both ways, exact and case-sensitive.
template <typename E, std::size_t N> struct EnumTexts {
    std::array<std::pair<E, const char*>, N> entries;

    QString text(E value) const {
        for (const auto& [candidate, raw] : entries)
            if (candidate == value)
                return QString::fromLatin1(raw);
        return {};
    }

    std::optional<E> parse(const QString& raw) const {
        for (const auto& [candidate, text] : entries)
            if (raw == QLatin1String(text))
                return candidate;
        return std::nullopt;
    }

    // Every case in declaration order.
    std::array<E, N> all() const {
        std::array<E, N> values{};
        for (std::size_t i = 0; i < N; ++i)
            values[i] = entries[i].first;
        return values;
    }
};

} // namespace corvane
