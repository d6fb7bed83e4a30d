#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// The user's settings under their dotted keys ("telegram.botToken", "codex.defaultSandbox", ...).
// Values keep their JSON types: a text "5" is not the number 5, and readers that want a number get
// nothing for it. Raw data values are kept as base64 in a tagged object {"$data": "..."}.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SettingsStore() override;

    // The stored JSON value, or nothing when the key is absent.
    virtual std::optional<QJsonValue> value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QJsonValue& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual QStringList keys() const = 0;

    bool contains(const QString& key) const { return value(key).has_value(); }

    // Typed reads: each gives nothing unless the stored value has exactly that type.
    std::optional<QString> string(const QString& key) const;
    std::optional<double> number(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;

    // The text under `key`, or the empty text when there is no text there.
    QString stringOrEmpty(const QString& key) const { return string(key).value_or(QString()); }

    void setString(const QString& key, const QString& text) { setValue(key, text); }
    void setNumber(const QString& key, double number) { setValue(key, number); }
    void setBool(const QString& key, bool flag) { setValue(key, flag); }
    void setData(const QString& key, const QByteArray& bytes);

    static QJsonValue encodeData(const QByteArray& bytes);
    static std::optional<QByteArray> decodeData(const QJsonValue& value);

signals:
    // A key was written or removed, by this object or (for the file store) by another process.
    void changed(const QString& key);
};

} // namespace corvane
