#pragma once

#include "Vocabulary/FileDeliverySession.h"

#include <QString>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>

namespace corvane {

struct FileDeliveryTiming {
    std::chrono::milliseconds timeout{60'000};
    std::chrono::milliseconds pollInterval{100};
};

// Hands the file at `filePath` (absolute) to the bridge's prompt that owns `contextText` and waits for
// its receipt. Whatever the outcome, the request and receipt files are gone when this returns; the
// delivered file itself is never touched. `cancelled` is asked whenever a wait is interrupted by a signal.
std::expected<void, FileDeliverySession::Failure>
deliverFileFromCLI(const QString& filePath, const QString& contextText,
                   const std::optional<QString>& appDataDirectory, const FileDeliveryTiming& timing = {},
                   const std::function<bool()>& cancelled = {});

// The context as a UUID when the text is one, in any letter case, bare or in braces.
std::optional<QUuid> parseDeliveryContext(const QString& text);

} // namespace corvane
