#include "FuzzSupport.h"
#include "Vocabulary/PersistedBridgeConversationEntry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The saved conversation: one JSON array of entries in the data folder, which any earlier version or a
// hand edit may have written.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(data, size));
    QJsonArray entries = document.array();
    if (document.isObject())
        entries.append(document.object());
    for (const QJsonValue& element : entries) {
        const auto entry = PersistedBridgeConversationEntry::fromJson(element.toObject());
        if (entry && !PersistedBridgeConversationEntry::fromJson(entry->toJson()))
            fuzz::finding("a decoded conversation entry does not decode after it is written");
    }
    return 0;
}
