#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

namespace corvane {

enum class BridgeAttachmentImportKind { image, file };

// A file or pasted content the user hands to the desktop window's composer.
struct BridgeAttachmentImportItem {
    struct File {
        QUrl url;
        bool operator==(const File&) const = default;
    };
    struct Data {
        QString fileName;
        QByteArray data;
        BridgeAttachmentImportKind kind = BridgeAttachmentImportKind::file;
        std::optional<QString> mimeType;
        bool operator==(const Data&) const = default;
    };

    std::variant<File, Data> value;

    bool operator==(const BridgeAttachmentImportItem&) const = default;
};

} // namespace corvane
