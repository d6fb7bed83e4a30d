#pragma once

#include <QByteArray>
#include <QString>
#include <expected>
#include <optional>

namespace corvane {

// What the update server says about the newest published build. Every member is a JSON string; any
// other type in a known member makes the whole manifest unreadable.
struct CorvaneUpdateManifest {
    std::optional<QString> version{};
    QString build{};
    std::optional<QString> builtAt{};
    std::optional<QString> size{};
    QString sha256{};
    QString url{};
    // Base64 Ed25519 signature over the archive's bytes.
    std::optional<QString> signature{};

    bool operator==(const CorvaneUpdateManifest&) const = default;

    // The error is the reader's description of the first member that failed.
    static std::expected<CorvaneUpdateManifest, QString> decode(const QByteArray& body);
};

} // namespace corvane
