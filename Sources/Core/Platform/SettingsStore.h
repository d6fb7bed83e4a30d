#pragma once

#include "Platform/SettingsError.h"

#include <QByteArray>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <expected>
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

    using WriteResult = std::expected<void, SettingsError>;

    // The stored JSON value, or nothing when the key is absent.
    virtual std::optional<QJsonValue> value(const QString& key) const = 0;
    // A change that was not saved says why; the values read before stay as they were.
    virtual WriteResult setValue(const QString& key, const QJsonValue& value) = 0;
    virtual WriteResult remove(const QString& key) = 0;
    virtual QStringList keys() const = 0;

    bool contains(const QString& key) const { return value(key).has_value(); }

    // Typed reads: each gives nothing unless the stored value has exactly that type.
    std::optional<QString> string(const QString& key) const;
    std::optional<double> number(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;

    // The text under `key`, or the empty text when there is no text there.
    QString stringOrEmpty(const QString& key) const { return string(key).value_or(QString()); }

    WriteResult setString(const QString& key, const QString& text) { return setValue(key, text); }
    WriteResult setNumber(const QString& key, double number) { return setValue(key, number); }
    WriteResult setBool(const QString& key, bool flag) { return setValue(key, flag); }
    WriteResult setData(const QString& key, const QByteArray& bytes);

    // When the stored settings did not decode (so the values read are the defaults), moves that file
    // aside as "<name>.corrupt-<stamp>" now and gives where it went; else nothing. Stores without a file
    // never have one.
    virtual std::optional<QString> setAsideUndecodableFile() { return std::nullopt; }

    static QJsonValue encodeData(const QByteArray& bytes);
    static std::optional<QByteArray> decodeData(const QJsonValue& value);

signals:
    // A key was written or removed, by this object or (for the file store) by another process.
    void changed(const QString& key);
    // Every change this object tried to write: `failure` is empty when it was saved (or needed no
    // write), else why it was not.
    void saveAttempted(const QString& key, const QString& failure);
};

} // namespace corvane
