#pragma once

#include "Update/UpdateError.h"
#include "Update/UpdateManifest.h"

#include <QString>
#include <expected>
#include <optional>

namespace corvane {

// What an update archive says of itself: the build and version it holds, in a small file the publishing
// script puts into the layout before packing, so the archive's signature covers it. The manifest beside
// the archive is not signed; its build and version are believed only once the unpacked archive says the
// same, so an older signed archive cannot be offered as a newer build.
struct ReleaseStamp {
    static inline const QString pathInLayout = QStringLiteral("share/corvane/release.json");

    QString build;
    std::optional<QString> version{};

    // The stamp of the unpacked layout at `tree`; releaseStampMissing when there is none that reads.
    static std::expected<ReleaseStamp, CorvaneUpdateError> read(const QString& tree);

    // The first of build and version that differs from what `manifest` offers; a manifest without a
    // version asks for none.
    std::optional<CorvaneUpdateError> mismatch(const CorvaneUpdateManifest& manifest) const;
};

} // namespace corvane
