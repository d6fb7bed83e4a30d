#pragma once

#include "Platform/SettingsStore.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <type_traits>

namespace corvane {

// One user setting: its key and its default live together, so a call site never spells either. Each
// area keeps its settings in one `<Area>Settings.h`; nothing else names a settings key.
//
// `stored` gives the value only when the file holds exactly the type T (a text "5" is not the number
// 5); `read` falls back to the default otherwise.
template <typename T> struct Setting {
    static_assert(std::is_same_v<T, QString> || std::is_same_v<T, double> || std::is_same_v<T, bool> ||
                      std::is_same_v<T, QByteArray> || std::is_same_v<T, QJsonValue>,
                  "a setting holds a JSON type");

    const char* key;
    T defaultValue{};

    QString name() const { return QString::fromLatin1(key); }

    std::optional<T> stored(const SettingsStore& store) const {
        if constexpr (std::is_same_v<T, QString>)
            return store.string(name());
        else if constexpr (std::is_same_v<T, double>)
            return store.number(name());
        else if constexpr (std::is_same_v<T, bool>)
            return store.boolean(name());
        else if constexpr (std::is_same_v<T, QByteArray>)
            return store.data(name());
        else
            return store.value(name());
    }

    T read(const SettingsStore& store) const { return stored(store).value_or(defaultValue); }

    bool isSet(const SettingsStore& store) const { return store.contains(name()); }

    // Whatever the store's write reports is passed back, so a refused write reaches the caller.
    auto write(SettingsStore& store, const T& value) const {
        if constexpr (std::is_same_v<T, QByteArray>)
            return store.setData(name(), value);
        else
            return store.setValue(name(), QJsonValue(value));
    }

    auto remove(SettingsStore& store) const { return store.remove(name()); }
};

} // namespace corvane
