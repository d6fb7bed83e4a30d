#include "Git/GitChangeDiff.h"

#include "Git/GitCommandRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringConverter>

#include <algorithm>

namespace corvane {

namespace {

ChangeDiff gitDiff(const QString& root, const QString& path, BridgeGitChangeScope scope) {
    BridgeGitCommandResult result = runGitOperation(GitOp::Diff{path, scope}, root);
    return {std::move(result.stdout), std::nullopt, std::nullopt, std::move(result.stdoutBytes)};
}

} // namespace

ChangeDiff loadChangeDiff(const QString& root, const BridgeGitFileChange& change) {
    if (change.status.contains(QLatin1Char('?')))
        return untrackedFileDiff(root, change.path);
    const auto scope = change.preferredDiffScope;
    if (scope == BridgeGitChangeScope::staged || scope == BridgeGitChangeScope::workingTree)
        return gitDiff(root, change.path, *scope);
    // The two diffs follow each other as git printed them: a blank line between them would be a row of
    // neither, and trimming would cut a blank context line off the end of the last hunk.
    ChangeDiff both;
    for (const BridgeGitChangeScope side :
         {BridgeGitChangeScope::staged, BridgeGitChangeScope::workingTree}) {
        ChangeDiff one = gitDiff(root, change.path, side);
        if (!one.text.isEmpty() && !one.text.endsWith(QLatin1Char('\n'))) {
            one.text += QLatin1Char('\n');
            one.bytes += '\n';
        }
        both.text += one.text;
        both.bytes += one.bytes;
    }
    return both;
}

ChangeDiff untrackedFileDiff(const QString& root, const QString& path) {
    const QString filePath = QDir(root).filePath(path);
    // Anything that is not a regular file (a pipe would never end) is not read at all.
    const QFileInfo info(filePath);
    if (!info.isFile())
        return {};
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only the start is read, however large the file: one byte past the limit tells that there is more.
    QByteArray bytes = file.read(kUntrackedDiffByteLimit + 1);
    if (file.error() != QFileDevice::NoError)
        return {};
    std::optional<FileStart> start;
    if (bytes.size() > kUntrackedDiffByteLimit) {
        bytes.truncate(kUntrackedDiffByteLimit);
        start = cutToFileStart(bytes, std::max(file.size(), info.size()));
    }
    if (bytes.contains('\0'))
        return {QString(),
                std::nullopt,
                BinaryFile{info.absoluteFilePath(), std::max(file.size(), info.size())},
                {}};

    // Bytes that are not UTF-8 show as replacement characters, as the preview of any other file shows them.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);

    QStringList lines{QStringLiteral("diff --git a/") + path + QStringLiteral(" b/") + path,
                      QStringLiteral("new file mode 100644"), QStringLiteral("--- /dev/null"),
                      QStringLiteral("+++ b/") + path};
    // One added line per line of the file, as git prints a new file: the end of the last line starts
    // no line of its own, and a CR stays with its line as it does in git's diffs.
    QStringList fileLines = text.split(QLatin1Char('\n'));
    if (fileLines.last().isEmpty())
        fileLines.removeLast();
    for (const QString& line : fileLines)
        lines.append(QLatin1Char('+') + line);
    // The same lines in the file's own bytes, for a hunk staged from them.
    QByteArray patch = lines.mid(0, 4).join(QLatin1Char('\n')).toUtf8() + '\n';
    QByteArrayList byteLines = bytes.split('\n');
    if (byteLines.last().isEmpty())
        byteLines.removeLast();
    for (const QByteArray& line : byteLines)
        patch += '+' + line + '\n';
    return {lines.join(QLatin1Char('\n')) + QLatin1Char('\n'), start, std::nullopt, patch};
}

} // namespace corvane
