#pragma once

#include <QString>
#include <optional>

namespace corvane {

// Where a build-data item was found: inside a project folder, in the global DerivedData folder, or in the
// global archive folder.
enum class XcodeBuildDataArtifactKind { project, derivedData, archive };

QString toString(XcodeBuildDataArtifactKind kind);
std::optional<XcodeBuildDataArtifactKind> parseXcodeBuildDataArtifactKind(const QString& raw);

} // namespace corvane
