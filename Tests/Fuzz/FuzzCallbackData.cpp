#include "FuzzSupport.h"
#include "Vocabulary/CallbackAction.h"

// Callback data arrives from any chat member's button press. What decodes must encode to data that
// decodes to the same action, or a button could run something other than what it shows.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    const auto action = CallbackAction::fromData(fuzz::text(data, size));
    if (!action)
        return 0;
    const auto again = CallbackAction::fromData(action->data());
    if (!again || !(*again == *action))
        fuzz::finding("a decoded callback action does not survive its own encoding");
    return 0;
}
