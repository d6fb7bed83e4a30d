/*
 * Tries the same bytes as a delivery request and then as a receipt; whatever decodes as either
 * must decode again from its own encoding with the same path or error.
 */
#include "FuzzSupport.h"
#include "Vocabulary/FileDeliverySession.h"

// The request and receipt files of a file delivery, written by the other program.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    const QByteArray input = fuzz::bytes(data, size);
    if (const auto request = FileDeliverySession::Request::decode(input)) {
        const auto again = FileDeliverySession::Request::decode(request->encoded());
        if (!again || again->path != request->path)
            fuzz::finding("a decoded delivery request does not survive its own encoding");
    }
    // Not an else branch: bytes that decoded as a request are still tried as a receipt.
    if (const auto receipt = FileDeliverySession::Receipt::decode(input)) {
        const auto again = FileDeliverySession::Receipt::decode(receipt->encoded());
        if (!again || again->error != receipt->error)
            fuzz::finding("a decoded delivery receipt does not survive its own encoding");
    }
    return 0;
}
