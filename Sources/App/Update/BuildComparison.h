#pragma once

#include "Update/UpdateManifest.h"

#include <QString>

namespace corvane {

// Runs of digits compare by value ("1.10" > "1.9"), everything else character by character; no locale.
int compareNumerically(const QString& left, const QString& right);

// Exactly ten digits: the build time as yyMMddHHmm.
bool isBuildStamp(const QString& text);

// Whether `manifest` offers a build newer than the running one. The build stamp decides; the version
// can only veto (a lower published version is never newer).
bool isUpdateNewer(const CorvaneUpdateManifest& manifest, const QString& currentBuild,
                   const QString& currentVersion);

} // namespace corvane
