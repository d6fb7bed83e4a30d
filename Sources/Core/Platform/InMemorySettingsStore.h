#pragma once

#include "Platform/SettingsStore.h"

#include <QJsonObject>

namespace corvane {

// Settings that live only as long as the object: for tests and for callers that must not touch the
// user's file.
class InMemorySettingsStore final : public SettingsStore {
    Q_OBJECT
public:
    explicit InMemorySettingsStore(QJsonObject initial = {}, QObject* parent = nullptr);

    std::optional<QJsonValue> value(const QString& key) const override;
    WriteResult setValue(const QString& key, const QJsonValue& value) override;
    WriteResult remove(const QString& key) override;
    QStringList keys() const override;

private:
    QJsonObject m_values;
};

} // namespace corvane
