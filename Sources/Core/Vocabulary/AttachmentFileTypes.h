#pragma once

#include "Vocabulary/PreparedTelegramAttachment.h"

#include <QString>
#include <optional>

namespace corvane {

// What a file is taken for by its extension (letter case ignored): an image for png, jpg, jpeg, gif,
// webp, heic, heif, bmp and tiff, a plain file otherwise; and its MIME type where the table knows it.
PendingAttachmentKind isImageFileExtension(const QString& path);
std::optional<QString> mimeTypeForFileURL(const QString& path);

} // namespace corvane
