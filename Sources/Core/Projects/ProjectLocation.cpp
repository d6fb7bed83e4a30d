/*
 * Adapts the memory core's project location to Qt types, leaving the path rules and the key to the
 * core. Each free function builds a new location from the path, so code that needs several answers
 * does better to keep one ProjectLocation.
 */
#include "Projects/ProjectLocation.h"

#include "Projects/MemoryCoreBridge.h"

#include <QFile>

namespace corvane::ProjectMemoryStore {

ProjectLocation ProjectLocation::ofBytes(const QByteArray& projectPath) {
    return bridge::qtLocation(memorycore::ProjectLocation::of(projectPath.toStdString()));
}

ProjectLocation ProjectLocation::of(const QString& projectPath) {
    // Goes through the file system's encoding of the name, so that a QString and the raw bytes of
    // the same path lead to the same key.
    return ofBytes(QFile::encodeName(projectPath));
}

MemoryResult<QString> ProjectLocation::directory() const {
    return bridge::qtResult(bridge::coreLocation(*this).directory(),
                            [](const std::string& folder) { return bridge::qtText(folder); });
}

MemoryResult<QString> ProjectLocation::databasePath() const {
    return bridge::qtResult(bridge::coreLocation(*this).databasePath(),
                            [](const std::string& path) { return bridge::qtText(path); });
}

QString canonicalProjectPath(const QString& projectPath) {
    return ProjectLocation::of(projectPath).canonicalPath;
}

QString projectKey(const QString& projectPath) {
    return ProjectLocation::of(projectPath).key;
}

MemoryResult<QString> projectDirectory(const QString& projectPath) {
    return ProjectLocation::of(projectPath).directory();
}

MemoryResult<QString> databasePath(const QString& projectPath) {
    return ProjectLocation::of(projectPath).databasePath();
}

} // namespace corvane::ProjectMemoryStore
