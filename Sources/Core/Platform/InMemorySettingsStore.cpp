/*
 * Keeps settings in one JSON object, so writes take effect at once and report success.
 */
#include "Platform/InMemorySettingsStore.h"

namespace corvane {

InMemorySettingsStore::InMemorySettingsStore(QJsonObject initial, QObject* parent)
    : SettingsStore(parent), m_values(std::move(initial)) {}

std::optional<QJsonValue> InMemorySettingsStore::value(const QString& key) const {
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

SettingsStore::WriteResult InMemorySettingsStore::setValue(const QString& key, const QJsonValue& value) {
    m_values.insert(key, value);
    // Sent after the insert, so directly connected slots read the new value, and sent even when
    // the value is unchanged.
    emit changed(key);
    return {};
}

SettingsStore::WriteResult InMemorySettingsStore::remove(const QString& key) {
    // Removing an absent key succeeds but sends no signal.
    if (m_values.contains(key)) {
        m_values.remove(key);
        emit changed(key);
    }
    return {};
}

QStringList InMemorySettingsStore::keys() const {
    return m_values.keys();
}

} // namespace corvane
