/*
 * Turns a chosen picture into PNG bytes in memory, then saves them in the app data folder; a
 * failure at either stage comes back as an error value, whose kind selects the localized text.
 */
#include "Shell/ConversationBackgroundImport.h"

#include "Conversation/BridgeConversationBackground.h"
#include "Localization/LocalizedText.h"
#include "Platform/AppDataDirectory.h"

#include <QDir>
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
    // Reached only by a value outside the enumerators, which gives an empty string.
    return {};
}

std::expected<QByteArray, ConversationBackgroundImportError>
conversationBackgroundPNG(const QString& imagePath, int maximumSide) {
    using Error = ConversationBackgroundImportError;
    auto png = boundedBackgroundPNG(imagePath, maximumSide);
    if (!png)
        return std::unexpected(Error{Error::Kind::invalidImage});
    return std::move(*png);
}

std::expected<void, ConversationBackgroundImportError>
importConversationBackgroundFile(const QString& imagePath) {
    using Error = ConversationBackgroundImportError;
    // Decoding comes first, so an unreadable picture is reported before the folder is looked up or
    // a file opened.
    const auto png = conversationBackgroundPNG(imagePath);
    if (!png)
        return std::unexpected(png.error());
    const auto directory = appDataDirectory();
    if (!directory)
        return std::unexpected(Error{Error::Kind::noDataDirectory});
    QSaveFile file(QDir(*directory).filePath(QString::fromLatin1(customConversationBackgroundFileName)));
    // The checks run left to right: a short or failed write skips commit(), and QSaveFile then
    // drops its temporary file, leaving the target untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(*png) != png->size() || !file.commit())
        return std::unexpected(Error{Error::Kind::writeFailed, file.errorString()});
    return {};
}

} // namespace corvane
