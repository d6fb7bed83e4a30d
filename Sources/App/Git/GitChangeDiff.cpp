#include "Git/GitChangeDiff.h"

#include "Git/GitCommandRunner.h"
#include "Git/GitText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringConverter>

namespace corvane {

namespace {

QString gitDiff(const QString& root, const QString& path, BridgeGitChangeScope scope) {
    return runGitOperation(GitOp::Diff{path, scope}, root).stdout;
}

} // namespace

std::optional<QString> loadChangeDiff(const QString& root, const BridgeGitFileChange& change) {
    if (change.status.contains(QLatin1Char('?')))
        return untrackedFileDiff(root, change.path);
    const auto scope = change.preferredDiffScope;
    if (scope == BridgeGitChangeScope::staged || scope == BridgeGitChangeScope::workingTree)
        return gitDiff(root, change.path, *scope);
    QStringList parts;
    for (const BridgeGitChangeScope side :
         {BridgeGitChangeScope::staged, BridgeGitChangeScope::workingTree}) {
        const QString text = gitDiff(root, change.path, side).trimmed();
        if (!text.isEmpty())
            parts.append(text);
    }
    return parts.join(QStringLiteral("\n\n"));
}

std::optional<QString> untrackedFileDiff(const QString& root, const QString& path) {
    const QString filePath = QDir(root).filePath(path);
    // Measured before it is read: a file of gigabytes is refused without being loaded, and anything that
    // is not a regular file (a pipe would never end) is not read at all.
    const QFileInfo info(filePath);
    if (!info.isFile() || info.size() > kUntrackedDiffByteLimit)
        return std::nullopt;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte past the limit tells a file that grew since it was measured.
    const QByteArray bytes = file.read(kUntrackedDiffByteLimit + 1);
    if (bytes.size() > kUntrackedDiffByteLimit || file.error() != QFileDevice::NoError)
        return std::nullopt;

    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;

    QStringList lines{QStringLiteral("diff --git a/") + path + QStringLiteral(" b/") + path,
                      QStringLiteral("new file mode 100644"), QStringLiteral("--- /dev/null"),
                      QStringLiteral("+++ b/") + path};
    for (const QString& line : splitAtNewlineCharacters(text))
        lines.append(QLatin1Char('+') + line);
    return lines.join(QLatin1Char('\n'));
}

} // namespace corvane
