#include "Shell/ConversationBackgroundImport.h"

#include "Conversation/BridgeConversationBackground.h"
#include "Localization/LocalizedText.h"
#include "Platform/AppDataDirectory.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>

namespace corvane {

QString ConversationBackgroundImportError::text() const {
    switch (kind) {
    case Kind::invalidImage:
        return localizedText(QStringLiteral("content.background.invalidImage"));
    case Kind::noDataDirectory:
        return localizedText(QStringLiteral("content.background.importFailed"));
    case Kind::writeFailed:
        return localizedText(QStringLiteral("content.background.importFailedWithReason"),
                             QStringLiteral("App"), {reason});
    }
    return {};
}

std::expected<QByteArray, ConversationBackgroundImportError>
conversationBackgroundPNG(const QString& imagePath, int maximumSide) {
    using Error = ConversationBackgroundImportError;
    QImageReader reader(imagePath);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && qMax(size.width(), size.height()) > maximumSide)
        reader.setScaledSize(size.scaled(maximumSide, maximumSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::unexpected(Error{Error::Kind::invalidImage});
    // A reader that cannot scale while decoding (or gave no size up front) is scaled after the fact.
    if (qMax(image.width(), image.height()) > maximumSide)
        image = image.scaled(maximumSide, maximumSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty())
        return std::unexpected(Error{Error::Kind::invalidImage});
    return png;
}

std::expected<void, ConversationBackgroundImportError>
importConversationBackgroundFile(const QString& imagePath) {
    using Error = ConversationBackgroundImportError;
    const auto png = conversationBackgroundPNG(imagePath);
    if (!png)
        return std::unexpected(png.error());
    const auto directory = appDataDirectory();
    if (!directory)
        return std::unexpected(Error{Error::Kind::noDataDirectory});
    QSaveFile file(QDir(*directory).filePath(QString::fromLatin1(customConversationBackgroundFileName)));
    if (!file.open(QIODevice::WriteOnly) || file.write(*png) != png->size() || !file.commit())
        return std::unexpected(Error{Error::Kind::writeFailed, file.errorString()});
    return {};
}

} // namespace corvane
