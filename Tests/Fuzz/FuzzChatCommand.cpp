#include "FuzzSupport.h"
#include "Vocabulary/TelegramBridgeCommand.h"

// Chat text from the bot chat; the parser never fails, so only crashes and undefined behaviour count.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    const TelegramBridgeCommand command = TelegramBridgeCommand::parse(fuzz::text(data, size));
    if (!(TelegramBridgeCommand::parse(fuzz::text(data, size)) == command))
        corvane::fuzz::finding("parsing the same text twice gives different commands");
    return 0;
}
