/*
 * Reads adapter templates from folders of JSON files and keeps them sorted, then answers lookups
 * by walking that order, so the first template that matches wins. The sort therefore decides more
 * than display: it settles which template a command gets when several would match. Templates with
 * a built-in entry are also turned into ready-made provider definitions. Two helpers at the end
 * quote words for a POSIX shell.
 */
#include "CustomProviders/KnownAdapterTemplates.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace corvane {

namespace {

// The earliest date there is, so a built-in's probe reads as older than any real one.
QDateTime distantPast() {
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

} // namespace

// Ties in `displayOrder` are settled by the joined command matchers, compared by the default
// locale's rules without regard to case. What still compares equal keeps its load order, because
// the sort is stable.
KnownAdapterTemplates::KnownAdapterTemplates(QList<KnownAdapterTemplate> templates)
    : m_templates(std::move(templates)) {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(m_templates.begin(), m_templates.end(),
                     [&](const KnownAdapterTemplate& a, const KnownAdapterTemplate& b) {
                         if (a.displayOrder != b.displayOrder)
                             return a.displayOrder < b.displayOrder;
                         return collator.compare(a.commandMatchers.join(QString()),
                                                 b.commandMatchers.join(QString())) < 0;
                     });
}

// Earlier directories take precedence: the first template decoded with a given id is kept and
// later ones are dropped. Sorting the names makes that choice repeatable within a directory. A
// file that cannot be opened, parsed or decoded is skipped without a report, and the rest still
// load.
KnownAdapterTemplates KnownAdapterTemplates::load(const QStringList& directories) {
    QList<KnownAdapterTemplate> taken;
    QSet<QString> seenFiles;
    QSet<QString> seenIDs;
    for (const QString& directory : directories) {
        const QDir folder(directory);
        for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
            const QString path = QFileInfo(folder.filePath(name)).absoluteFilePath();
            // Stops a directory listed twice from being read twice. The path is absolute but
            // symbolic links are not resolved, so a link counts as another file and is left to the
            // id test below.
            if (seenFiles.contains(path))
                continue;
            seenFiles.insert(path);
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
            // A parse error gives a null document, so this covers broken JSON as well as a
            // top-level array.
            if (!document.isObject())
                continue;
            auto decoded = KnownAdapterTemplate::fromJson(document.object());
            if (!decoded || seenIDs.contains(decoded->id))
                continue;
            // Recorded only after a successful decode, so a broken file does not block a later
            // good one with the same id.
            seenIDs.insert(decoded->id);
            taken.append(std::move(*decoded));
        }
    }
    return KnownAdapterTemplates(std::move(taken));
}

// The ":/" prefix names Qt's resource system, so these files are read from resources and not from
// a folder on disk.
QString KnownAdapterTemplates::installedDirectory() {
    return QStringLiteral(":/corvane/CustomProviderKnownAdapters");
}

const KnownAdapterTemplates& KnownAdapterTemplates::installed() {
    // A function-local static: its one-time initialisation is thread-safe.
    static const KnownAdapterTemplates templates = load({installedDirectory()});
    return templates;
}

// The pointer leads into this object's own list and must not outlive it; null when nothing
// matches.
const KnownAdapterTemplate* KnownAdapterTemplates::matchingCommand(const QString& command) const {
    const QString lower = command.toLower();
    for (const KnownAdapterTemplate& t : m_templates)
        if (t.matchesCommand(lower))
            return &t;
    return nullptr;
}

// Stricter than the overload without help text: a template that matches the command but is not
// confirmed is passed over, and a later one may still be chosen.
const KnownAdapterTemplate* KnownAdapterTemplates::matchingCommand(const QString& command,
                                                                   const QString& helpText) const {
    const QString lowerCommand = command.toLower();
    const QString lowerHelp = helpText.toLower();
    for (const KnownAdapterTemplate& t : m_templates)
        if (t.matchesProbe(lowerCommand, lowerHelp))
            return &t;
    return nullptr;
}

QStringList KnownAdapterTemplates::missingSuffixTokens(const QString& command) const {
    const KnownAdapterTemplate* t = matchingCommand(command);
    return t ? t->missingSuffixTokens(command) : QStringList();
}

// Each definition carries a probe result filled in from the template as if a probe had succeeded;
// no command is run here. The creation and update times are those of this call, so they differ
// from one call to the next.
QList<CustomProviderDefinition> KnownAdapterTemplates::builtInProviderDefinitions() const {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<CustomProviderDefinition> definitions;
    for (const KnownAdapterTemplate& t : m_templates) {
        if (!t.builtInProvider)
            continue;
        const KnownAdapterTemplate::BuiltInProvider& entry = *t.builtInProvider;
        CustomProviderAdapterSpec spec;
        // Asks this very template and not the lookup by command, which could settle on an earlier
        // template that matches the same command.
        spec.commandSuffix = t.missingSuffixTokens(entry.command);
        spec.promptMode = t.promptMode;
        spec.argumentTemplate = t.argumentTemplate;
        spec.outputFormat = t.outputFormat;
        spec.progressProtocol = t.progressProtocol;
        spec.settingsCommands = t.settingsCommands;
        CustomProviderProbeResult probe;
        probe.status = QStringLiteral("ok");
        probe.command = entry.command;
        probe.detectedPreset = t.promptMode;
        probe.argumentTemplate = t.argumentTemplate;
        probe.adapterSpec = spec;
        probe.probedAt = distantPast();
        CustomProviderDefinition definition;
        definition.id = entry.id;
        definition.name = entry.name;
        definition.command = entry.command;
        definition.builtInAgent = entry.agent;
        definition.detectedPreset = t.promptMode;
        definition.argumentTemplate = t.argumentTemplate;
        definition.lastProbe = probe;
        definition.createdAt = now;
        definition.updatedAt = now;
        definitions.append(std::move(definition));
    }
    return definitions;
}

// Ids to fall back on when no loaded template supplies one; `localLLM` has none and gets a null
// id, which callers must expect.
QUuid KnownAdapterTemplates::fixedBuiltInProviderID(AgentProvider agent) {
    switch (agent) {
    case AgentProvider::codex:
        return QUuid(QStringLiteral("00000000-0000-0000-0000-000000000001"));
    case AgentProvider::claude:
        return QUuid(QStringLiteral("00000000-0000-0000-0000-000000000002"));
    case AgentProvider::antigravity:
        return QUuid(QStringLiteral("00000000-0000-0000-0000-000000000003"));
    case AgentProvider::localLLM:
        break;
    }
    return {};
}

QUuid KnownAdapterTemplates::builtInProviderID(AgentProvider agent) const {
    for (const KnownAdapterTemplate& t : m_templates)
        if (t.builtInProvider && t.builtInProvider->agent == agent)
            return t.builtInProvider->id;
    return fixedBuiltInProviderID(agent);
}

// A single-quoted shell string cannot hold a single quote, so each one closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
QString shellQuoted(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString shellWordQuotedWhenNeeded(const QString& word) {
    // The whole word must consist of these characters: "--x=1" stays bare, while "a b" and "*" are
    // quoted. The plus sign makes an empty word fail the test too, so it becomes '' and is not
    // lost as an argument. "\z" also refuses a trailing newline, which "$" would let through.
    static const QRegularExpression safe(QStringLiteral("\\A[A-Za-z0-9_@%+=:,./-]+\\z"));
    return safe.match(word).hasMatch() ? word : shellQuoted(word);
}

} // namespace corvane
