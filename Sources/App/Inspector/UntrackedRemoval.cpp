#include "Inspector/UntrackedRemoval.h"

#include "Git/GitCommandRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace corvane {
namespace {

bool isBelow(const QString& path, const QString& folder) {
    return path.startsWith(folder + QLatin1Char('/'));
}

// The folder holding `path`, with every link in it resolved, lies below the root: the item itself may be
// a link, which is removed as such.
bool parentStaysInside(const QString& path, const QString& canonicalRoot) {
    const QString parent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    return !parent.isEmpty() && (parent == canonicalRoot || isBelow(parent, canonicalRoot));
}

std::optional<QString> removeItem(const QString& target, const QString& shownPath) {
    QFile file(target);
    if (file.remove())
        return std::nullopt;
    return shownPath + QStringLiteral(": ") + file.errorString();
}

} // namespace

std::optional<QString> removeUntrackedPath(const QString& path, const QString& root) {
    const QString cleanRoot = QDir::cleanPath(root);
    const QString target = QDir::cleanPath(cleanRoot + QLatin1Char('/') + path);
    const QString outside = path + QStringLiteral(": outside repository");
    if (!isBelow(target, cleanRoot))
        return outside;
    const QString canonicalRoot = QFileInfo(cleanRoot).canonicalFilePath();
    const QFileInfo info(target);
    // Not there is not removed: the name may not lead to the file git listed at all.
    if (!info.exists() && !info.isSymLink())
        return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(ENOENT));
    if (canonicalRoot.isEmpty() || !parentStaysInside(target, canonicalRoot))
        return outside;
    if (info.isSymLink() || !info.isDir())
        return removeItem(target, path);

    // A folder: only what git itself counts as untracked in it, never what it ignores.
    const QString relative = QDir(cleanRoot).relativeFilePath(target);
    const auto listing = runGitOperation(GitOp::UntrackedFiles{relative + QLatin1Char('/')}, cleanRoot);
    if (listing.error)
        return path + QStringLiteral(": ") + gitErrorMessage(*listing.error);
    QStringList failures;
    for (const QString& file : listing.stdout.split(QChar(0), Qt::SkipEmptyParts)) {
        const QString fileTarget = QDir::cleanPath(cleanRoot + QLatin1Char('/') + file);
        if (!isBelow(fileTarget, target) || !parentStaysInside(fileTarget, canonicalRoot)) {
            failures.append(file + QStringLiteral(": outside repository"));
            continue;
        }
        if (const auto failure = removeItem(fileTarget, file))
            failures.append(*failure);
    }
    // Then the folders it leaves empty, deepest first; the folder itself last, if nothing stayed.
    QStringList folders{target};
    for (qsizetype index = 0; index < folders.size(); ++index)
        for (const QFileInfo& entry :
             QDir(folders[index]).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
            if (!entry.isSymLink())
                folders.append(entry.absoluteFilePath());
    for (auto folder = folders.crbegin(); folder != folders.crend(); ++folder)
        QDir().rmdir(*folder);
    if (failures.isEmpty())
        return std::nullopt;
    return failures.join(QLatin1Char('\n'));
}

} // namespace corvane
