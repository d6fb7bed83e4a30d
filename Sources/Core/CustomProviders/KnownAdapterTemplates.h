#pragma once

#include "CustomProviders/CustomProviderDefinition.h"
#include "CustomProviders/KnownAdapterTemplate.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace corvane {

// The known adapter templates in their matching order: ascending display order, then their command
// matchers joined, ignoring letter case. Immutable once made.
class KnownAdapterTemplates {
public:
    KnownAdapterTemplates() = default;
    explicit KnownAdapterTemplates(QList<KnownAdapterTemplate> templates);

    // Every "*.json" file of the folders, folder by folder: a file that cannot be read or decoded is
    // skipped, as is a second template with an id already taken. Never fails.
    static KnownAdapterTemplates load(const QStringList& directories);
    // The templates that ship inside the program, loaded on first use and kept for the process's life.
    // Never read from the build or source folder, so an installed program behaves the same everywhere.
    static const KnownAdapterTemplates& installed();
    static QString installedDirectory();

    const QList<KnownAdapterTemplate>& templates() const { return m_templates; }

    // The first template one of whose command matchers occurs in the lower-cased command.
    const KnownAdapterTemplate* matchingCommand(const QString& command) const;
    // The same, passing over templates that neither the command nor the help text confirms.
    const KnownAdapterTemplate* matchingCommand(const QString& command, const QString& helpText) const;
    // What the matching template would append to the command; empty when none matches.
    QStringList missingSuffixTokens(const QString& command) const;

    // One ready-to-run definition per template with a built-in provider entry, in template order, made
    // afresh on every call (so their timestamps are the call's).
    QList<CustomProviderDefinition> builtInProviderDefinitions() const;
    // The id of the first built-in definition of the agent, else its fixed id (none for the local model).
    QUuid builtInProviderID(AgentProvider agent) const;
    static QUuid fixedBuiltInProviderID(AgentProvider agent);

private:
    QList<KnownAdapterTemplate> m_templates;
};

// Words the bridge adds to a command line that need quoting only when the shell would split or expand
// them: kept as they are when they consist of plainly safe characters, single-quoted otherwise.
QString shellWordQuotedWhenNeeded(const QString& word);
// "'" + the text with each "'" written as "'\''" + "'".
QString shellQuoted(const QString& text);

} // namespace corvane
