#pragma once

#include <QByteArrayView>
#include <QCborValue>
#include <optional>

namespace corvane {

// A JSON text read as QJsonDocument reads it (the same texts accepted, the same values), but with each
// object's members in the order the text gives them, as a CBOR map keeps them: QJsonObject sorts its
// keys, and a search that stops at the first member it likes must meet them as the sender wrote them. A
// name given twice keeps the place of its first mention and the value of its last, as QJsonDocument
// keeps the last. Nothing for a text QJsonDocument rejects or whose top is not an object or an array.
std::optional<QCborValue> orderedJsonFromText(QByteArrayView text);

} // namespace corvane
