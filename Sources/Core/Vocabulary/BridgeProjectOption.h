#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUuid>
#include <optional>

namespace corvane {

// A project as a picker shows it; identified by its standardised absolute path.
struct BridgeProjectOption {
    QString id{};
    QString name{};
    QString path{};
    bool isStored = false;   // registered in the project store
    bool isSelected = false; // its path is the selected project's
    std::optional<QUuid> storedProjectID{};

    bool operator==(const BridgeProjectOption&) const = default;
};

inline size_t qHash(const BridgeProjectOption& option, size_t seed = 0) {
    return qHashMulti(seed, option.id, option.name, option.path, option.isStored, option.isSelected,
                      option.storedProjectID.value_or(QUuid()));
}

} // namespace corvane
