/*
 * Brings paths into a comparable form and answers questions about them: containment, parent,
 * extension, and whether a folder is a project's build data. Standardising works on the text
 * alone, while normalising also asks the file system to resolve links. Containment is a text
 * comparison, so it holds only for paths in the same form.
 */
#include "BuildData/BuildDataPath.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <cstdlib>

namespace corvane {

namespace {

// realpath() of the longest prefix that exists, with the rest appended unchanged.
QString resolvingLinks(const QString& absolute) {
    const QByteArray encoded = QFile::encodeName(absolute);
    qsizetype end = encoded.size();
    while (true) {
        // An end of 0 means only the part before the first slash is left, so the root itself is
        // tried.
        const QByteArray prefix = end > 0 ? encoded.left(end) : QByteArrayLiteral("/");
        char buffer[PATH_MAX];
        if (::realpath(prefix.constData(), buffer)) {
            QByteArray resolved(buffer);
            // Skips the slash at `end`. If /tmp links to /private/tmp and x does not exist,
            // "/tmp/x/y" fails, "/tmp/x" fails, "/tmp" resolves, and the rest "x/y" gives
            // "/private/tmp/x/y".
            const QByteArray rest = end < encoded.size() ? encoded.mid(end + 1) : QByteArray();
            if (!rest.isEmpty()) {
                if (!resolved.endsWith('/'))
                    resolved += '/';
                resolved += rest;
            }
            return QFile::decodeName(resolved);
        }
        if (end <= 0)
            return absolute;
        // Shortens the prefix by one component; the search starts before the slash found last
        // time, so each round makes progress.
        end = encoded.lastIndexOf('/', end - 1);
    }
}

QString lastComponent(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString standardizedBuildDataPath(const QString& path) {
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    return QDir::cleanPath(absolute);
}

QString normalizedBuildDataPath(const QString& path) {
    return resolvingLinks(standardizedBuildDataPath(path));
}

bool isPathInside(const QString& candidate, const QString& root) {
    return isNormalizedPathInside(normalizedBuildDataPath(candidate), normalizedBuildDataPath(root));
}

bool isNormalizedPathInside(const QString& candidate, const QString& root) {
    if (candidate == root)
        return true;
    // The closing slash keeps "/a/bc" out of "/a/b". A root of "/" already ends in one, and a
    // second would match nothing.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return candidate.startsWith(prefix);
}

QString parentBuildDataPath(const QString& path) {
    const QString standardized = standardizedBuildDataPath(path);
    const qsizetype slash = standardized.lastIndexOf(QLatin1Char('/'));
    // The slash is at 0 both for "/" and for "/a", so the top folder is its own parent.
    return slash <= 0 ? QStringLiteral("/") : standardized.left(slash);
}

QString pathExtension(const QString& path) {
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot counts as well: ".git" has the extension "git", while "name." has an empty
    // one.
    return dot < 0 ? QString() : name.mid(dot + 1);
}

bool isProjectBuildDataFolder(const QString& folder, const QString& projectRoot) {
    const QString name = lastComponent(standardizedBuildDataPath(folder));
    if (name == QLatin1String("DerivedData") || name == QLatin1String("RunDerivedData") ||
        name.startsWith(QLatin1String("DerivedData.stale.")) ||
        pathExtension(name) == QLatin1String("xcarchive"))
        return true;
    // "export" is too common a name to decide by, so here the whole path must match; links are not
    // resolved on either side.
    return standardizedBuildDataPath(folder) ==
           standardizedBuildDataPath(projectRoot + QStringLiteral("/build/export"));
}

} // namespace corvane
