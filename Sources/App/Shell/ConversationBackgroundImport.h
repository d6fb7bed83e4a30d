#pragma once

#include "Conversation/BridgeConversationBackground.h"

#include <QByteArray>
#include <QString>
#include <expected>

namespace corvane {

// Why a chosen picture did not become the conversation background; each is a window text key.
struct ConversationBackgroundImportError {
    enum class Kind { invalidImage, noDataDirectory, writeFailed };
    Kind kind = Kind::invalidImage;
    QString reason{}; // for writeFailed
    // The text of the error entry the window adds.
    QString text() const;
};

// The picture as stored: decoded with its orientation applied and at most `maximumSide` pixels on its
// longer side (decoders that can scale do so while reading, so a huge picture never sits in memory at
// full size), encoded as PNG.
std::expected<QByteArray, ConversationBackgroundImportError>
conversationBackgroundPNG(const QString& imagePath, int maximumSide = backgroundMaximumSide);

// Decodes the picture and writes it over the imported background in the data folder, atomically: a
// failure leaves the earlier picture as it was.
std::expected<void, ConversationBackgroundImportError>
importConversationBackgroundFile(const QString& imagePath);

} // namespace corvane
