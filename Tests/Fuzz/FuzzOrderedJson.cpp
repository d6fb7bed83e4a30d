#include "FuzzSupport.h"
#include "Platform/OrderedJson.h"

#include <QCborMap>
#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

namespace {

// The same values, each object's members compared by name: QJsonObject keeps a name with a lone surrogate
// in another place when it was parsed than when it was built member by member, and its == then fails on
// equal objects.
bool same(const QJsonValue& a, const QJsonValue& b) {
    if (a.type() != b.type())
        return false;
    if (a.isArray()) {
        const QJsonArray x = a.toArray(), y = b.toArray();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!same(x.at(i), y.at(i)))
                return false;
        return true;
    }
    if (!a.isObject())
        return a == b;
    const auto byName = [](const QJsonObject& object) {
        QMap<QString, QJsonValue> members;
        for (auto it = object.begin(); it != object.end(); ++it)
            members.insert(it.key(), it.value());
        return members;
    };
    const QMap<QString, QJsonValue> x = byName(a.toObject()), y = byName(b.toObject());
    if (x.size() != y.size())
        return false;
    for (auto i = x.cbegin(), j = y.cbegin(); i != x.cend(); ++i, ++j)
        if (i.key() != j.key() || !same(i.value(), j.value()))
            return false;
    return true;
}

} // namespace

// An agent's JSON is read twice: by QJsonDocument for its values and by the ordered reader for the order of
// its members. Both must take the same texts and give the same values, or a search in the text's order
// would find what the values do not hold.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    const QByteArray text = fuzz::bytes(data, size);
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const auto ordered = orderedJsonFromText(text);
    if (ordered.has_value() == document.isNull())
        fuzz::finding("the ordered reader and QJsonDocument take different texts");
    const auto object = OrderedJsonObject::fromText(text);
    if (object.has_value() != document.isObject())
        fuzz::finding("the ordered object and QJsonDocument take different objects");
    if (!ordered)
        return 0;
    const QJsonValue read =
        document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    if (!same(ordered->toJsonValue(), read))
        fuzz::finding("the ordered reader gives other values than QJsonDocument");
    if (object) {
        const QCborMap map = object->ordered();
        if (map.size() != document.object().size())
            fuzz::finding("the ordered object's members are not QJsonDocument's, each once");
        if (!same(QCborValue(map).toJsonValue(), read))
            fuzz::finding("the ordered object gives other values than QJsonDocument");
    }
    return 0;
}
