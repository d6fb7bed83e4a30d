/*
 * Decodes the update manifest's JSON, or returns a text about the first thing wrong with it.
 * decode checks the syntax, then that the root is an object, then one known member after another
 * through its two local helpers, required and optional. The result is filled in only after each of
 * them passed, so a caller gets no half-read manifest.
 */
#include "Update/UpdateManifest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace corvane {

namespace {

QString notAString(const QString& key) {
    return QStringLiteral("The update manifest is not valid: \"%1\" is not a text.").arg(key);
}

} // namespace

// Only presence and type are checked here. An empty url or a size of "abc" decodes without an
// error, and unknown members are ignored, so callers must check the contents themselves.
std::expected<CorvaneUpdateManifest, QString> CorvaneUpdateManifest::decode(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(
            QStringLiteral("The update manifest is not valid JSON: %1.").arg(error.errorString()));
    if (!document.isObject())
        return std::unexpected(QStringLiteral("The update manifest is not a JSON object."));
    const QJsonObject object = document.object();

    auto required = [&](const QString& key) -> std::expected<QString, QString> {
        const QJsonValue value = object.value(key);
        // A JSON null counts as missing, while a number does not: "build": 42 is reported as not a
        // text.
        if (value.isUndefined() || value.isNull())
            return std::unexpected(
                QStringLiteral("The update manifest is not valid: \"%1\" is missing.").arg(key));
        if (!value.isString())
            return std::unexpected(notAString(key));
        return value.toString();
    };
    // Two layers keep two cases apart: the expected fails on a wrong type, and the optional inside
    // it is empty when the member is absent or null.
    auto optional = [&](const QString& key) -> std::expected<std::optional<QString>, QString> {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::optional<QString>();
        if (!value.isString())
            return std::unexpected(notAString(key));
        return std::optional<QString>(value.toString());
    };

    CorvaneUpdateManifest manifest;
    // Members in the order a reader meets them, so the first failure named is stable.
    const auto version = optional(QStringLiteral("version"));
    // This tests the outer layer only, so a manifest without a version goes on.
    if (!version)
        return std::unexpected(version.error());
    const auto build = required(QStringLiteral("build"));
    if (!build)
        return std::unexpected(build.error());
    const auto builtAt = optional(QStringLiteral("builtAt"));
    if (!builtAt)
        return std::unexpected(builtAt.error());
    const auto size = optional(QStringLiteral("size"));
    if (!size)
        return std::unexpected(size.error());
    const auto sha256 = required(QStringLiteral("sha256"));
    if (!sha256)
        return std::unexpected(sha256.error());
    const auto url = required(QStringLiteral("url"));
    if (!url)
        return std::unexpected(url.error());
    const auto signature = optional(QStringLiteral("signature"));
    if (!signature)
        return std::unexpected(signature.error());
    // The star removes the outer layer; for optional members the value assigned may still be
    // empty.
    manifest.version = *version;
    manifest.build = *build;
    manifest.builtAt = *builtAt;
    manifest.size = *size;
    manifest.sha256 = *sha256;
    manifest.url = *url;
    manifest.signature = *signature;
    return manifest;
}

} // namespace corvane
