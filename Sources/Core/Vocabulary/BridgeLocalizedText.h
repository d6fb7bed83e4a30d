#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>

namespace corvane {

// A text for the desktop window as a string-table key with its arguments, and the English text to show
// when the record carries too few arguments for the key.
struct BridgeLocalizedText {
    QString key{};
    QStringList arguments{};
    QString fallback{};

    bool operator==(const BridgeLocalizedText&) const = default;
};

inline size_t qHash(const BridgeLocalizedText& text, size_t seed = 0) {
    return qHashMulti(seed, text.key, text.arguments, text.fallback);
}

} // namespace corvane
