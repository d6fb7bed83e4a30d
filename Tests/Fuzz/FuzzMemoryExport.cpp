#include "FuzzSupport.h"
#include "MemoryCore/MemoryImport.h"
#include "Platform/JsonDecoding.h"
#include "Projects/MemoryDates.h"
#include "Projects/ProjectMemoryRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <limits>
#include <string_view>

namespace {

using namespace corvane;

// The oracle: the file read whole by Qt's JSON reader, then taken as an export by the rules of the
// format (every member of its kind, every topic text, every compacted topic and record whole).
bool wholeDocumentIsAnExport(const QByteArray& bytes) {
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !json.isObject())
        return false;
    const QJsonObject object = json.object();
    const QJsonValue format = object.value(QStringLiteral("format"));
    const auto version = json::decodeInteger(object.value(QStringLiteral("version")));
    const QJsonValue exportedAt = object.value(QStringLiteral("exportedAt"));
    const QJsonValue topics = object.value(QStringLiteral("topics"));
    if (!format.isString() || !version || *version < std::numeric_limits<int>::min() ||
        *version > std::numeric_limits<int>::max() || !exportedAt.isString() ||
        !parseMemoryISODate(exportedAt.toString()) || !object.value(QStringLiteral("index")).isString() ||
        !topics.isObject())
        return false;
    for (const QJsonValue topic : topics.toObject()) {
        if (!topic.isString())
            return false;
    }
    const QJsonValue compacted = object.value(QStringLiteral("compactedTopics"));
    if (!json::isAbsent(compacted)) {
        if (!compacted.isObject())
            return false;
        for (const QJsonValue topic : compacted.toObject()) {
            const QJsonObject parts = topic.toObject();
            if (!topic.isObject() || !parts.value(QStringLiteral("summary")).isString() ||
                !parts.value(QStringLiteral("body")).isString() ||
                !parts.value(QStringLiteral("isCompacted")).isBool())
                return false;
        }
    }
    const QJsonValue records = object.value(QStringLiteral("records"));
    if (!json::isAbsent(records)) {
        if (!records.isArray())
            return false;
        for (const QJsonValue record : records.toArray()) {
            if (!record.isObject() || !ProjectMemoryStore::Record::fromJson(record.toObject()))
                return false;
        }
    }
    return format.toString() == QLatin1String("corvane-memory-export") && *version == 1;
}

} // namespace

// A memory export that `memory import` reads: a file the user may have been handed by anyone. The import
// reads it as a stream; whatever it takes, a whole-document read takes too, and the other way round.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytes(data, size);
    const bool streamed =
        memorycore::checkExport(
            memorycore::memoryBytes(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
            .has_value();
    if (streamed != wholeDocumentIsAnExport(bytes))
        fuzz::finding("the streaming import and a whole-document read disagree about a memory export");
    return 0;
}
