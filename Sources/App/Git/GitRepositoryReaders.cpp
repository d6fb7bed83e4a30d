#include "Git/GitRepositoryReaders.h"

#include "Git/GitCommandRunner.h"
#include "Git/GitOutputParsers.h"
#include "Git/GitText.h"

#include <QDir>
#include <QFileInfo>

namespace corvane {

std::pair<qint64, qint64> loadAheadBehind(const QString& root, const QString& upstream) {
    if (upstream.isEmpty())
        return {0, 0};
    const QStringList pieces =
        splitAtWhitespace(runGitOperation(GitOp::AheadBehind{upstream}, root).stdout.trimmed());
    if (pieces.size() != 2)
        return {0, 0};
    const auto ahead = parseGitInteger(pieces[0]);
    const auto behind = parseGitInteger(pieces[1]);
    if (!ahead || !behind)
        return {0, 0};
    return {*ahead, *behind};
}

std::optional<QString> loadMergeBase(const QString& root, const QString& ref) {
    if (ref.isEmpty())
        return std::nullopt;
    const QString base = runGitOperation(GitOp::MergeBase{ref}, root).stdout.trimmed();
    if (base.isEmpty())
        return std::nullopt;
    return base;
}

BridgeGitRepositoryOperationState loadOperationState(const QString& root) {
    using State = BridgeGitRepositoryOperationState;
    static const std::pair<const char*, State> markers[] = {
        {"MERGE_HEAD", State::merging},    {"rebase-merge", State::rebasing},
        {"rebase-apply", State::rebasing}, {"CHERRY_PICK_HEAD", State::cherryPicking},
        {"REVERT_HEAD", State::reverting}, {"BISECT_LOG", State::bisecting},
    };
    // One git run names every marker's path, a line each in the order asked: a git run costs far more
    // than the look at the files, and a snapshot reads this on every refresh.
    GitOp::GitPaths asked;
    for (const auto& marker : markers)
        asked.paths << QString::fromLatin1(marker.first);
    const BridgeGitCommandResult result = runGitOperation(asked, root);
    if (result.error)
        return State::normal;
    const QStringList paths = result.stdout.split(QLatin1Char('\n'));
    for (qsizetype index = 0; index < std::ssize(markers) && index < paths.size(); ++index) {
        const QString& path = paths[index];
        if (!path.isEmpty() &&
            QFileInfo::exists(path.startsWith(QLatin1Char('/')) ? path : QDir(root).filePath(path)))
            return markers[index].second;
    }
    return State::normal;
}

BridgeGitStashEntry loadStashChangedFileCount(BridgeGitStashEntry entry, const QString& root) {
    const qsizetype count =
        nonEmptyLines(runGitOperation(GitOp::StashChangedFiles{entry.refName}, root).stdout).size();
    entry.changedFileCount = count > 0 ? std::optional<qint64>(count) : std::nullopt;
    return entry;
}

std::optional<GitWorkTreeLocation> loadWorkTreeLocation(const QString& folder) {
    const BridgeGitCommandResult result = runGitOperation(GitOp::WorkTreeLocation{}, folder);
    if (result.error)
        return std::nullopt;
    // Two lines: the top level, then the prefix, which is an empty line at the top level itself.
    const QStringList lines = result.stdout.split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines[0].isEmpty())
        return std::nullopt;
    return GitWorkTreeLocation{lines[0], lines.size() > 1 ? lines[1] : QString()};
}

} // namespace corvane
