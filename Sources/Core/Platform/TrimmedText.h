#pragma once

#include <QString>

#include <optional>

namespace corvane {

// A text with the white space at its ends taken off; none for a text that is only white space, or none.
inline std::optional<QString> trimmedOrNothing(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace corvane
