/*
 * Classifies files by the extension in their path alone, without reading their content.
 */
#include "Vocabulary/AttachmentFileTypes.h"

#include <QFileInfo>
#include <QHash>
#include <QStringList>

namespace corvane {

namespace {

QString extensionOf(const QString& path) {
    // The suffix is what follows the last dot, so "a.tar.GZ" gives "gz"; lowering the case lets
    // the lists below hold lower-case entries only.
    return QFileInfo(path).suffix().toLower();
}

} // namespace

// Returns a kind, not a bool, so compare the result with PendingAttachmentKind::image.
PendingAttachmentKind isImageFileExtension(const QString& path) {
    static const QStringList images = {"png", "jpg", "jpeg", "gif", "webp", "heic", "heif", "bmp", "tiff"};
    return images.contains(extensionOf(path)) ? PendingAttachmentKind::image : PendingAttachmentKind::file;
}

std::optional<QString> mimeTypeForFileURL(const QString& path) {
    // The image extensions here match the list above; add a new one to both, or an image will have
    // no MIME type.
    static const QHash<QString, QString> types = {
        {"png", "image/png"},       {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},       {"webp", "image/webp"},       {"heic", "image/heic"},
        {"heif", "image/heif"},     {"bmp", "image/bmp"},         {"tiff", "image/tiff"},
        {"pdf", "application/pdf"}, {"json", "application/json"}, {"txt", "text/plain"},
        {"log", "text/plain"},      {"md", "text/plain"},         {"swift", "text/plain"},
        {"sh", "text/plain"},       {"py", "text/plain"},         {"csv", "text/csv"},
        {"zip", "application/zip"},
    };
    const auto found = types.constFind(extensionOf(path));
    return found == types.cend() ? std::nullopt : std::optional<QString>(*found);
}

} // namespace corvane
