#pragma once

#include <QString>

namespace corvane {

// The one form in which the cleaner compares, stores and keys paths: absolute (a relative path is taken
// from the working folder), "." and ".." removed, symbolic links resolved as far as the path exists, no
// trailing slash. The part that does not exist is kept as written.
QString normalizedBuildDataPath(const QString& path);

// Only the lexical part of the above: absolute, "." and ".." removed, no trailing slash; links stay.
QString standardizedBuildDataPath(const QString& path);

// Whether `candidate` is `root` or lies below it, both normalised first. "/a/bc" is not inside "/a/b".
bool isPathInside(const QString& candidate, const QString& root);
// The same for paths that are normalised already.
bool isNormalizedPathInside(const QString& candidate, const QString& root);

// The folder that holds `path`, standardised ("/" for the top).
QString parentBuildDataPath(const QString& path);

// The last component's extension ("xcarchive" of "App 1.xcarchive"); empty when it has none.
QString pathExtension(const QString& path);

// Whether `folder` has the name or place of build data a project keeps inside itself: "DerivedData",
// "RunDerivedData", a "DerivedData.stale." leftover, an archive bundle, or the project's "build/export".
bool isProjectBuildDataFolder(const QString& folder, const QString& projectRoot);

} // namespace corvane
