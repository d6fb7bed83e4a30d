/*
 * Holds the display texts of one script command as a plain value, with equality and a hash so that
 * it can be a key in Qt's hash containers.
 */
#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace corvane {

// A script command as a list shows it.
struct BridgeScriptOption {
    QString id{};
    QString displayTitle{};
    QString commandName{};
    QString detailText{};
    QString executionModeShortTitle{};
    std::optional<QString> scopeLabel{};

    bool operator==(const BridgeScriptOption&) const = default;
};

inline size_t qHash(const BridgeScriptOption& option, size_t seed = 0) {
    // No label and an empty label hash alike although they compare unequal, which costs only a
    // collision.
    return qHashMulti(seed, option.id, option.displayTitle, option.commandName, option.detailText,
                      option.executionModeShortTitle, option.scopeLabel.value_or(QString()));
}

} // namespace corvane
