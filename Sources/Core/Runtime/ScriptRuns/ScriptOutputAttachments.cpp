#include "Runtime/ScriptRuns/ScriptOutputAttachments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane {

namespace {

CustomCommandAttachmentNote note(const QString& text) {
    return {QStringLiteral("Attachment directive ignored: ") + text};
}

QString withoutOneQuotePair(const QString& text) {
    for (const QChar quote : {QChar(u'"'), QChar(u'\'')})
        if (text.startsWith(quote) && text.endsWith(quote))
            return text.size() < 2 ? QString() : text.mid(1, text.size() - 2);
    return text;
}

std::optional<QString> homeOfUser(const QString& user) {
    const QByteArray name = user.toLocal8Bit();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : size_t(16384));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return QFile::decodeName(found->pw_dir);
}

// "~" and "~/..." mean this user's home, "~name/..." that user's; an unknown name stays as written.
QString expandedTilde(const QString& path) {
    if (!path.startsWith(u'~'))
        return path;
    const qsizetype slash = path.indexOf(u'/');
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty())
        return QDir::homePath() + rest;
    if (const auto home = homeOfUser(user))
        return *home + rest;
    return path;
}

// Whether `path` names `folder` itself or lies below it, compared by whole components, so that a
// sibling whose name merely begins the same way ("/p/app-x" next to "/p/app") is outside.
bool liesInside(const QString& path, const QString& folder) {
    if (folder.isEmpty())
        return false;
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return path == folder || path.startsWith(prefix);
}

bool isRegularFile(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

const QStringList& customCommandAttachmentPrefixes() {
    static const QStringList prefixes{QStringLiteral("CORVANE_ATTACH:"), QStringLiteral("TELEGRAM_ATTACH:")};
    return prefixes;
}

std::optional<CustomCommandAttachmentDirective>
parseCustomCommandAttachmentDirective(const QString& line, const QString& baseDirectory) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QString rest;
    bool matched = false;
    for (const QString& prefix : customCommandAttachmentPrefixes())
        if (trimmed.startsWith(prefix)) {
            rest = trimmed.mid(prefix.size()).trimmed();
            matched = true;
            break;
        }
    if (!matched)
        return std::nullopt;
    const QString path = withoutOneQuotePair(rest);
    if (path.isEmpty())
        return note(QStringLiteral("empty path."));

    const QString expanded = expandedTilde(path);
    const QString target =
        QDir::cleanPath(expanded.startsWith(u'/') ? expanded : baseDirectory + u'/' + expanded);
    const QFileInfo info(target);
    if (!info.exists())
        return note(QStringLiteral("file not found at ") + target);
    // Decided on where the path really leads: a link inside the project to a key in the home folder
    // must not pass.
    const QString resolved = info.canonicalFilePath();
    if (!liesInside(resolved, QFileInfo(baseDirectory).canonicalFilePath()))
        return note(QStringLiteral("only files inside the project folder can be attached (") + target + u')');
    if (info.isDir())
        return note(QStringLiteral("directory paths are not supported (") + target + u')');
    if (!isRegularFile(resolved))
        return note(QStringLiteral("only regular files can be attached (") + target + u')');
    // The file checked is the file sent, even if the link is changed afterwards; its name is the one the
    // script gave.
    return BridgeSurfaceAttachment{QUrl::fromLocalFile(resolved), QFileInfo(target).fileName()};
}

CustomCommandOutputWithoutDirectives extractCustomCommandAttachments(const QString& text,
                                                                     const QString& baseDirectory,
                                                                     CustomCommandAttachmentScan& scan) {
    CustomCommandOutputWithoutDirectives result;
    QStringList kept;
    for (const QString& line : text.split(u'\n')) {
        // A line that ends in CR (output written with CR LF) is still a line of its own; only the
        // directive test ignores the CR.
        const auto directive = parseCustomCommandAttachmentDirective(line, baseDirectory);
        if (!directive) {
            kept.append(line);
            continue;
        }
        if (const auto* ignored = std::get_if<CustomCommandAttachmentNote>(&*directive)) {
            scan.notes.append(ignored->text);
            continue;
        }
        const auto& attachment = std::get<BridgeSurfaceAttachment>(*directive);
        const QString path = attachment.fileURL.toLocalFile();
        if (scan.seenPaths.contains(path))
            continue;
        scan.seenPaths.insert(path);
        result.attachments.append(attachment);
    }
    result.text = kept.join(u'\n');
    return result;
}

} // namespace corvane
