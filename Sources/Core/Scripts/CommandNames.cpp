/*
 * Turns what a user types into command names and script paths that can be stored, or into an error
 * code saying why not. Names take one of two routes: a typed name goes through
 * normalizeCommandName and is refused if it does not fit, while free text is first bent into shape
 * by commandNameSlug and then put through the same check. Both routes therefore end at one pattern
 * and one reserved list. Nothing here touches the disk beyond asking for the home directory.
 */
#include "Scripts/CommandNames.h"

#include "Platform/Expected.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace corvane {

namespace {

using Code = CustomCommandStoreError::Code;

constexpr qsizetype maxNameLength = 32;

bool isSlugCharacter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9');
}

// Diacritics and character widths folded away (é → e, Ａ → A), as a search ignoring both would see it.
QString folded(const QString& text) {
    // Compatibility decomposition splits "é" into "e" and a combining accent, which the loop
    // drops, and turns a full-width letter into its plain form.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    // Whole code points are walked, not UTF-16 units, so a character outside the basic plane is
    // classified and copied as one.
    for (const char32_t c : decomposed.toUcs4()) {
        const auto category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing)
            continue;
        result.append(QString::fromUcs4(&c, 1));
    }
    return result;
}

QString homeExpanded(const QString& path) {
    if (path == QLatin1String("~"))
        return QDir::homePath();
    // Only the "~" is cut, so the slash stays as the separator: "~/bin/x" gives the home path
    // followed by "/bin/x".
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    // "~user" forms are not expanded: they stay relative and are refused.
    return path;
}

} // namespace

const QStringList& reservedCommandNames() {
    static const QStringList names{
        QStringLiteral("cancel"),         QStringLiteral("chat_info"),   QStringLiteral("command_add"),
        QStringLiteral("command_remove"), QStringLiteral("command_run"), QStringLiteral("commands"),
        QStringLiteral("help"),           QStringLiteral("project_add"), QStringLiteral("project_use"),
        QStringLiteral("projects"),       QStringLiteral("run"),         QStringLiteral("scripts"),
        QStringLiteral("set_model"),      QStringLiteral("set_sandbox"), QStringLiteral("start"),
        QStringLiteral("status"),         QStringLiteral("usage")};
    return names;
}

std::expected<QString, CustomCommandStoreError> normalizeCommandName(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_]{1,32}$"));
    QString name = text.trimmed();
    // Just one slash goes: " /Deploy_2 " becomes "deploy_2", while "//run" keeps a slash and fails
    // the pattern.
    if (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    name = name.toLower();
    if (!pattern.match(name).hasMatch())
        return std::unexpected(CustomCommandStoreError{Code::invalidName});
    if (reservedCommandNames().contains(name))
        return std::unexpected(CustomCommandStoreError{Code::reservedName});
    return name;
}

// "Café Déploy!!" folds and lowers to "cafe deploy!!", the loop makes "cafe_deploy_" of it, and
// trimming leaves "cafe_deploy". An underscore in the text counts as a separator too, so "a__b"
// gives "a_b".
QString commandNameSlug(const QString& text) {
    QString slug;
    bool previousKept = false;
    bool first = true;
    for (const char32_t c : folded(text).toLower().toUcs4()) {
        if (isSlugCharacter(c)) {
            slug.append(QChar(char16_t(c)));
            previousKept = true;
        } else {
            if (previousKept || first)
                slug.append(QLatin1Char('_'));
            previousKept = false;
        }
        first = false;
    }
    while (slug.startsWith(QLatin1Char('_')))
        slug.remove(0, 1);
    while (slug.endsWith(QLatin1Char('_')))
        slug.chop(1);
    // The cut comes after the trimming, so a long name may end in "_", which normalizeCommandName
    // accepts.
    return slug.left(maxNameLength);
}

std::expected<void, CustomCommandStoreError> validateCommandDisplayName(const QString& displayName) {
    const QString slug = commandNameSlug(displayName);
    if (slug.isEmpty())
        return std::unexpected(CustomCommandStoreError{Code::invalidName});
    // A non-empty slug already fits the pattern, so only the reserved list can refuse it here:
    // "Chat info" becomes "chat_info" and is reserved. The name itself is discarded, leaving
    // success or the error.
    return transform(normalizeCommandName(slug), [](const QString&) {});
}

std::expected<QString, CustomCommandStoreError> suggestedCommandName(const QString& displayName,
                                                                     const QString& scriptPath) {
    QString candidate = commandNameSlug(displayName);
    // Only the last suffix is dropped: "backup.daily.sh" gives "backup.daily" and so
    // "backup_daily". A base name without any usable letter or digit falls through to "script".
    if (candidate.isEmpty())
        candidate = commandNameSlug(QFileInfo(homeExpanded(scriptPath)).completeBaseName());
    if (candidate.isEmpty())
        candidate = QStringLiteral("script");
    return normalizeCommandName(candidate);
}

std::expected<QString, CustomCommandStoreError> normalizeScriptPath(const QString& path) {
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return std::unexpected(CustomCommandStoreError{Code::invalidScriptPath});
    const QString expanded = trimmed.startsWith(QLatin1Char('~')) ? homeExpanded(trimmed) : trimmed;
    // cleanPath works on the text alone, so ".." is folded away here without looking at the disk
    // or at symbolic links.
    if (expanded.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(expanded);
    if (trimmed.startsWith(QLatin1Char('~')))
        return std::unexpected(CustomCommandStoreError{Code::invalidScriptPath});
    // Relative: ".." is kept, since only the project it runs in says where it leads.
    QStringList segments;
    // "./tools//run.sh" becomes "tools/run.sh"; a path such as "." leaves no segment and is
    // refused below.
    for (const QString& segment : expanded.split(QLatin1Char('/')))
        if (!segment.isEmpty() && segment != QLatin1String("."))
            segments.append(segment);
    if (segments.isEmpty())
        return std::unexpected(CustomCommandStoreError{Code::invalidScriptPath});
    return segments.join(QLatin1Char('/'));
}

} // namespace corvane
