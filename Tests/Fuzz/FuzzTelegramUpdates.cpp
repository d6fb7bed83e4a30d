#include "FuzzSupport.h"
#include "Platform/JsonDecoding.h"
#include "Telegram/TelegramRequestBodies.h"
#include "Telegram/TelegramWireTypes.h"

#include <QJsonArray>

// A getUpdates answer as the Bot API (or anything pretending to be it) sends it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    const auto envelope = TelegramResponseEnvelope::decode(fuzz::bytes(data, size));
    if (!envelope || !envelope->result)
        return 0;
    // One update at a time, as the client reads a batch.
    for (const QJsonValue& element : envelope->result->toArray())
        (void)json::decodeObject<TelegramUpdate>(element);
    return 0;
}
