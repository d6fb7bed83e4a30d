#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCborMap>
#include <QCborValue>
#include <QJsonObject>
#include <QStringList>
#include <memory>
#include <optional>

struct QJsonParseError;

namespace corvane {

// A JSON text read as QJsonDocument reads it (the same texts accepted, the same values), but with each
// object's members in the order the text gives them, as a CBOR map keeps them: QJsonObject sorts its
// keys, and a search that stops at the first member it likes must meet them as the sender wrote them. A
// name given twice keeps the place of its first mention and the value of its last, as QJsonDocument
// keeps the last. Nothing for a text QJsonDocument rejects or whose top is not an object or an array.
std::optional<QCborValue> orderedJsonFromText(QByteArrayView text);

// A JSON object read from its text once: members by name through `object()`, and through `ordered()` the
// same members (and theirs) in the text's order, as `orderedJsonFromText` gives them. The order is worked
// out from the text the first time any view of it asks, by a scan of its structure rather than a second
// reading, so a message nobody searches costs nothing more than its QJsonObject.
class OrderedJsonObject {
public:
    // An object made in code, or one whose text is gone: its order is the object's own (sorted by name).
    // Not explicit: it goes wherever a QJsonObject went.
    OrderedJsonObject(QJsonObject object = {});
    // Nothing for a text that is not a JSON object; `error`, when given, tells a text that is not JSON at
    // all (and is NoError for JSON whose top is not an object).
    static std::optional<OrderedJsonObject> fromText(QByteArray text, QJsonParseError* error = nullptr);

    const QJsonObject& object() const { return m_object; }
    // The member `name` when it is an object, ordered from the same text.
    std::optional<OrderedJsonObject> objectMember(const QString& name) const;
    QCborMap ordered() const;

private:
    struct Text;
    QJsonObject m_object;
    std::shared_ptr<Text> m_text; // shared by every view of one text; null without one
    QStringList m_path;           // of this view's object from the text's top
};

} // namespace corvane
