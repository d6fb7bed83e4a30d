/*
 * Maps each artifact kind to a fixed text and back through one shared table, so writing and
 * parsing stay in step; a new kind needs a row and a larger count.
 */
#include "BuildData/XcodeBuildDataArtifactKind.h"

#include "Platform/EnumTexts.h"

namespace corvane {

namespace {
constexpr EnumTexts<XcodeBuildDataArtifactKind, 3> kindTexts{{{
    {XcodeBuildDataArtifactKind::project, "project"},
    {XcodeBuildDataArtifactKind::derivedData, "derivedData"},
    {XcodeBuildDataArtifactKind::archive, "archive"},
}}};
} // namespace

QString toString(XcodeBuildDataArtifactKind kind) {
    return kindTexts.text(kind);
}

std::optional<XcodeBuildDataArtifactKind> parseXcodeBuildDataArtifactKind(const QString& raw) {
    return kindTexts.parse(raw);
}

} // namespace corvane
