#pragma once

#include "Update/UpdateStatus.h"

#include <optional>

namespace corvane {

// The archive's size that the manifest announces, when it is a decimal number above 100 bytes.
std::optional<qint64> expectedByteCount(const CorvaneUpdateManifest& manifest);

// What the views show of a download that has `completed` of `total` bytes (total at or below zero while
// the server announced no length). A size from the manifest is always the total shown, the completed
// count scaled to it.
CorvaneUpdateDownloadProgress downloadProgress(qint64 completed, qint64 total,
                                               std::optional<qint64> expected);

} // namespace corvane
