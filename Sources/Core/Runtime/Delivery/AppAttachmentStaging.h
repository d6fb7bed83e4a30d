#pragma once

#include "Vocabulary/BridgeAttachmentImportItem.h"
#include "Vocabulary/BridgeSurfaceAttachment.h"

#include <QList>
#include <QString>
#include <expected>

namespace corvane {

// Where files handed to a conversation wait for its next prompt. The media folder and its bookkeeping
// belong to the prompt pipeline; the window only stages into it and takes what is staged.
class AppAttachmentStaging {
public:
    virtual ~AppAttachmentStaging();
    // Copies or writes the item into the bridge's media folder as a pending attachment of the chat.
    virtual std::expected<void, QString> stage(const QString& chatID,
                                               const BridgeAttachmentImportItem& item) = 0;
    // What waits for the chat's next prompt; the prompt run takes it, the echo of the prompt only shows it.
    virtual QList<BridgeSurfaceAttachment> pending(const QString& chatID) const = 0;
};

} // namespace corvane
