/*
 * Reads the build and version an unpacked archive names and compares them with the manifest's
 * offer. read turns each of its failures into releaseStampMissing; mismatch then works on the
 * stamp alone, without the file.
 */
#include "Update/ReleaseStamp.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

// A stamp is a few dozen bytes; anything much larger is not one.
constexpr qint64 maxStampBytes = 64 * 1024;

} // namespace

std::expected<ReleaseStamp, CorvaneUpdateError> ReleaseStamp::read(const QString& tree) {
    const auto missing =
        std::unexpected(CorvaneUpdateError::of(CorvaneUpdateError::Kind::releaseStampMissing));
    QFile file(QDir(tree).filePath(pathInLayout));
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxStampBytes)
        return missing;
    // Text that is not JSON gives a null document, whose object is empty, so build comes out
    // undefined and is refused below.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(maxStampBytes));
    const QJsonValue build = document.object().value(QStringLiteral("build"));
    const QJsonValue version = document.object().value(QStringLiteral("version"));
    // A version may be absent, but a JSON null is neither undefined nor a string and is refused.
    if (!build.isString() || (!version.isUndefined() && !version.isString()))
        return missing;
    ReleaseStamp stamp{build.toString()};
    if (version.isString())
        stamp.version = version.toString();
    return stamp;
}

std::optional<CorvaneUpdateError> ReleaseStamp::mismatch(const CorvaneUpdateManifest& manifest) const {
    using Kind = CorvaneUpdateError::Kind;
    if (build != manifest.build)
        return CorvaneUpdateError::of(Kind::buildMismatch, build, manifest.build);
    // An absent version counts as an empty one on both sides: an offer of 1.2 against a stamp
    // without a version is a mismatch.
    const QString offered = manifest.version.value_or(QString());
    if (!offered.isEmpty() && version.value_or(QString()) != offered)
        return CorvaneUpdateError::of(Kind::versionMismatch, version.value_or(QString()), offered);
    return std::nullopt;
}

} // namespace corvane
