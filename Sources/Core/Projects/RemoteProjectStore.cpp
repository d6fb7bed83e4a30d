/*
 * Holds the project list, the selection and the provider preference in memory and writes changes
 * through to the settings store. Construction loads the stored state, with older keys as fallback.
 * A change to the list edits `m_projects`, saves it and puts the former list back if that fails;
 * only after success is the snapshot rebuilt and the change signalled. `m_projects` keeps the
 * order of adding, while the snapshot holds a sorted copy, which is what typed positions refer to.
 * The selection is kept as id text, so an id that matches no project simply reads as no selection.
 */
#include "Projects/RemoteProjectStore.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/Logging.h"
#include "Platform/SettingsStore.h"
#include "Projects/ProjectsSettings.h"
#include "Vocabulary/VocabularySettings.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <pwd.h>

namespace corvane {

namespace {

// One bad element rejects the whole list, and an empty result differs from none: "[]" gives an
// empty list, while missing text or broken JSON gives nothing. `load` relies on this to choose its
// fallback, and `saveProjects` to decide whether the stored text must be set aside before it is
// overwritten.
std::optional<QList<RemoteProject>> decodeProjects(const std::optional<QString>& text, bool legacy) {
    if (!text)
        return std::nullopt;
    const QJsonDocument json = QJsonDocument::fromJson(text->toUtf8());
    if (!json.isArray())
        return std::nullopt;
    QList<RemoteProject> projects;
    for (const QJsonValue& element : json.array()) {
        if (!element.isObject())
            return std::nullopt;
        auto project = RemoteProject::fromJson(element.toObject());
        if (!project)
            return std::nullopt;
        // Older lists never carried their selection times over.
        if (legacy)
            project->lastSelectedAt = project->createdAt;
        projects.append(std::move(*project));
    }
    return projects;
}

// An empty user means the current one, as in "~/src". An unknown user gives an empty string, which
// `normalizedPath` takes as a sign to leave the tilde alone.
QString homeOf(const QString& user) {
    if (user.isEmpty())
        return QDir::homePath();
    const QByteArray name = user.toLocal8Bit();
    // The entry lives in storage that the next lookup may overwrite, so the folder is turned into
    // a QString at once.
    if (const passwd* entry = ::getpwnam(name.constData()); entry && entry->pw_dir)
        return QFile::decodeName(entry->pw_dir);
    return {};
}

// Accepts one optional sign followed by ASCII digits only: "+3" gives 3 and "-3" gives -3, while
// "+", "3a" and a value beyond qint64 give nothing.
std::optional<qint64> parseDecimal(const QString& text) {
    qsizetype start = 0;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
        start = 1;
    if (start == text.size())
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = (text.startsWith(QLatin1Char('+')) ? text.mid(1) : text).toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

RemoteProjectStoreError unsavedError(const SettingsError& error) {
    return RemoteProjectStoreError{RemoteProjectStoreError::Code::fileSystem, error.description()};
}

} // namespace

QString RemoteProjectStoreError::description() const {
    switch (code) {
    case Code::invalidPath:
        return QStringLiteral("Invalid path.");
    case Code::notDirectory:
        return QStringLiteral("Path is not a directory.");
    case Code::fileSystem:
        return text;
    case Code::switchDeclined:
        return QStringLiteral("A command still runs in the window's terminal; the project stays as it was.");
    }
    return text;
}

// The snapshot is built after `load`, since it copies the list and looks up the selection. Signals
// emitted meanwhile reach nobody, as nothing can be connected yet. An audit file that yields no
// entries starts an empty log.
RemoteProjectStore::RemoteProjectStore(SettingsStore& defaults, const QString& selectionAuditFilename,
                                       QObject* parent)
    : QObject(parent), m_defaults(defaults), m_auditFilename(selectionAuditFilename),
      m_snapshot(RemoteProjectListSnapshot::empty()) {
    load();
    rebuildProjectListSnapshot();
    if (!m_auditFilename.isEmpty()) {
        m_auditEntries = readAppDataJSON<QList<ProjectSelectionAuditEntry>>(
                             m_auditFilename, &ProjectSelectionAuditEntry::listFromJson)
                             .value_or(QList<ProjectSelectionAuditEntry>());
    }
}

// Only reads: a list found under the older key moves to the current one with the next save. If
// neither decodes, the list stays empty.
void RemoteProjectStore::load() {
    if (auto projects = decodeProjects(ProjectsSettings::projectsJSON.stored(m_defaults), false))
        m_projects = std::move(*projects);
    else if (auto legacy = decodeProjects(ProjectsSettings::legacyProjectsJSON.stored(m_defaults), true))
        m_projects = std::move(*legacy);

    // The older keys are consulted only when this one has no stored value.
    if (const auto selected = ProjectsSettings::selectedProjectID.stored(m_defaults)) {
        m_selectedProjectIDValue = *selected;
    } else {
        const auto mapText = ProjectsSettings::selectedProjectIDsByProviderJSON.stored(m_defaults);
        const QJsonDocument map = mapText ? QJsonDocument::fromJson(mapText->toUtf8()) : QJsonDocument();
        bool decoded = map.isObject();
        if (decoded) {
            // A single value that is not a string discards the whole map, and the oldest key is
            // read instead.
            for (const QJsonValue& value : map.object()) {
                if (!value.isString())
                    decoded = false;
            }
        }
        if (decoded) {
            const QJsonObject object = map.object();
            const QString provider =
                VocabularySettings::selectedProvider.stored(m_defaults).value_or(QStringLiteral("codex"));
            // The map holds one selection per provider. With {"codex": A, "other": B}, provider
            // "other" takes B and a provider without an entry takes A; if "codex" is missing too,
            // the result is an empty string, which means no selection.
            if (object.contains(provider))
                m_selectedProjectIDValue = object.value(provider).toString();
            else
                m_selectedProjectIDValue = object.value(QStringLiteral("codex")).toString();
        } else {
            m_selectedProjectIDValue = ProjectsSettings::legacySelectedProjectID.read(m_defaults);
        }
    }

    const QString provider =
        VocabularySettings::selectedProvider.stored(m_defaults).value_or(QStringLiteral("codex"));
    // Text that names no known provider counts as codex.
    m_selectedProvider = selectableAgent(parseAgentProvider(provider).value_or(AgentProvider::codex));
}

// Compares id text exactly, so `m_selectedProjectIDValue` must hold the upper-case form that
// `canonicalUuidString` makes. The result is a copy and outlives later changes to the list.
std::optional<RemoteProject> RemoteProjectStore::selectedProject() const {
    if (m_selectedProjectIDValue.isEmpty())
        return std::nullopt;
    for (const RemoteProject& project : m_projects) {
        if (project.idString() == m_selectedProjectIDValue)
            return project;
    }
    return std::nullopt;
}

QString RemoteProjectStore::normalizedPath(const QString& text) {
    QString path = text.trimmed();
    if (path.isEmpty())
        return {};
    if (path.startsWith(QLatin1Char('~'))) {
        const qsizetype slash = path.indexOf(QLatin1Char('/'));
        // For "~ann/src" the slash is at 4, so the user is the three characters "ann" and "/src"
        // is appended to that home. "~" and "~/src" both give an empty user. Without a slash, the
        // length -1 takes all the rest as the user.
        const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
        const QString home = homeOf(user);
        // With no home found, the tilde stays and the text counts as relative: "~zzz/x" in "/tmp"
        // becomes "/tmp/~zzz/x".
        if (!home.isEmpty())
            path = home + (slash < 0 ? QString() : path.mid(slash));
    }
    if (!QDir::isAbsolutePath(path))
        path = QDir::currentPath() + QLatin1Char('/') + path;
    // Symbolic links are not followed, so one folder reached by two routes has two different
    // normalized paths.
    path = QDir::cleanPath(path);
    // The size check keeps the root "/" from being chopped to nothing.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// A missing folder is created with its parents. The path is not compared with the list, so adding
// a folder twice gives two projects with different ids; `projectForPath` tells whether one exists.
// The selection does not change.
std::expected<RemoteProject, RemoteProjectStoreError>
RemoteProjectStore::addProject(const QString& path, const std::optional<QString>& name) {
    const QString normalized = normalizedPath(path);
    if (normalized.isEmpty())
        return std::unexpected(RemoteProjectStoreError{RemoteProjectStoreError::Code::invalidPath, {}});
    const QFileInfo info(normalized);
    if (!info.exists()) {
        if (!QDir().mkpath(normalized)) {
            return std::unexpected(RemoteProjectStoreError{
                RemoteProjectStoreError::Code::fileSystem,
                QStringLiteral("The folder “%1” couldn’t be created.").arg(normalized)});
        }
    } else if (!info.isDir()) {
        return std::unexpected(RemoteProjectStoreError{RemoteProjectStoreError::Code::notDirectory, {}});
    }

    QString displayName = name ? name->trimmed() : QString();
    // The root has no file name, so its path serves as the name; "/home/ann/app" is shown as
    // "app".
    if (displayName.isEmpty())
        displayName = normalized == QLatin1String("/") ? normalized : QFileInfo(normalized).fileName();

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Both times are the same moment, so a new project sorts by its time of adding until it is
    // first selected.
    RemoteProject project{QUuid::createUuid(), displayName, normalized, now, now};
    const QList<RemoteProject> before = m_projects;
    m_projects.append(project);
    // A project that is not saved is not added: the next run of either program would not know it.
    if (auto saved = saveProjectsOrRestore(before); !saved)
        return std::unexpected(saved.error());
    rebuildProjectListSnapshot();
    emit stateDidChange();
    return project;
}

// The guard is asked only if the project to remove is the selected one, and before anything
// changes. An id that matches no project removes nothing, yet the list is still saved and the
// change signalled.
std::expected<void, RemoteProjectStoreError> RemoteProjectStore::removeProject(const QUuid& id,
                                                                               const QString& source) {
    if (m_switchGuard && m_selectedProjectIDValue == canonicalUuidString(id) &&
        !m_switchGuard(std::nullopt, source))
        return std::unexpected(RemoteProjectStoreError{RemoteProjectStoreError::Code::switchDeclined, {}});
    // Copied after the guard has answered, so that a failed save does not undo changes made while
    // it was asking.
    const QList<RemoteProject> before = m_projects;
    m_projects.removeIf([&id](const RemoteProject& project) { return project.id == id; });
    if (auto saved = saveProjectsOrRestore(before); !saved)
        return saved;
    // The selection is cleared only once the shorter list is saved; a failed save therefore leaves
    // both the project and its selection.
    if (m_selectedProjectIDValue == canonicalUuidString(id)) {
        m_selectedProjectIDValue.clear();
        // Left on disk, the id names no stored project, which reads as no selection all the same.
        (void)ProjectsSettings::selectedProjectID.write(m_defaults, QString());
    }
    rebuildProjectListSnapshot();
    emit stateDidChange();
    return {};
}

// The comparison respects case, unlike the one in `selectProjectByQuery`. If several projects
// share the path, the one added first is returned.
std::optional<RemoteProject> RemoteProjectStore::projectForPath(const QString& path) const {
    const QString normalized = normalizedPath(path);
    if (normalized.isEmpty())
        return std::nullopt;
    for (const RemoteProject& project : m_projects) {
        if (project.path == normalized)
            return project;
    }
    return std::nullopt;
}

// The guard is consulted only for a move to a different, known project. Clearing the selection,
// selecting the current project again or naming an unknown id passes without asking.
bool RemoteProjectStore::switchIsDeclined(const std::optional<QUuid>& id, const QString& source) const {
    if (!m_switchGuard || !id)
        return false;
    const std::optional<RemoteProject> previous = selectedProject();
    if (previous && previous->id == *id)
        return false;
    const auto next = std::ranges::find(m_projects, *id, &RemoteProject::id);
    // The guard takes an optional, so `*next` is copied into a temporary and stays intact even if
    // the list changes while the guard runs.
    return next != m_projects.end() && !m_switchGuard(*next, source);
}

// Makes two writes, first the list with the new selection time and then the selected id, and
// changes the selection in memory only after both succeed. An id that matches no project is stored
// all the same and reads as no selection.
std::expected<void, RemoteProjectStoreError> RemoteProjectStore::selectProject(const std::optional<QUuid>& id,
                                                                               const QString& source) {
    // Asked first, and the rest read after: the guard may ask the user, and meanwhile the list may change.
    if (switchIsDeclined(id, source))
        return std::unexpected(RemoteProjectStoreError{RemoteProjectStoreError::Code::switchDeclined, {}});
    const std::optional<RemoteProject> previous = selectedProject();
    const QList<RemoteProject> before = m_projects;
    if (id) {
        // The non-const `begin` detaches `m_projects` from the data it shares with `before`, so
        // the new time set through the iterator does not reach the copy kept for undoing.
        const auto found = std::find_if(m_projects.begin(), m_projects.end(),
                                        [&id](const RemoteProject& project) { return project.id == *id; });
        if (found != m_projects.end()) {
            found->lastSelectedAt = QDateTime::currentDateTimeUtc();
            if (auto saved = saveProjectsOrRestore(before); !saved)
                return saved;
        }
    }
    const QString selectedID = id ? canonicalUuidString(*id) : QString();
    if (auto written = ProjectsSettings::selectedProjectID.write(m_defaults, selectedID); !written) {
        // The selection time just saved goes back too, so the list's order stays as the disk has it.
        if (m_projects != before) {
            // The lists differ only if a selection time was changed above; clearing the selection
            // or naming an unknown id leaves nothing to undo.
            m_projects = before;
            (void)saveProjects();
        }
        return std::unexpected(unsavedError(written.error()));
    }
    m_selectedProjectIDValue = selectedID;
    // Must follow the assignment, because `selectedProject` looks up the id just set, while
    // `previous` was read before it.
    appendSelectionAudit(previous, selectedProject(), source);
    rebuildProjectListSnapshot();
    emit stateDidChange();
    return {};
}

// Tries a position first, then an id, then a name or path. An empty result means that nothing
// matched and nothing changed; an error means that a project was found but could not be selected.
std::expected<std::optional<RemoteProject>, RemoteProjectStoreError>
RemoteProjectStore::selectProjectByQuery(const QString& query, const QString& source) {
    const auto selecting = [&](const RemoteProject& project)
        -> std::expected<std::optional<RemoteProject>, RemoteProjectStoreError> {
        if (auto selected = selectProject(project.id, source); !selected)
            return std::unexpected(selected.error());
        // This is the copy taken before selecting, so its `lastSelectedAt` is still the earlier
        // time.
        return project;
    };
    const QString text = query.trimmed();
    if (text.isEmpty())
        return std::nullopt;

    // A number is a position in display order, and nothing else even when out of range.
    if (const auto position = parseDecimal(text)) {
        // Positions count from 1 in the sorted snapshot, not in `m_projects`: with three projects,
        // "2" takes index 1, while "0" and "4" give nothing.
        const auto& listed = m_snapshot.projects;
        if (*position < 1 || *position > listed.size())
            return std::nullopt;
        // A copy, because selecting rebuilds the snapshot that `listed` refers to.
        const RemoteProject project = listed.at(*position - 1);
        return selecting(project);
    }

    // Only the bare form of a UUID has this length. If no project has the id, the text is still
    // tried as a name or path below.
    if (text.size() == 36) {
        const QUuid id = QUuid::fromString(text);
        if (!id.isNull()) {
            for (const RemoteProject& project : m_projects) {
                if (project.id == id) {
                    // Copied because selecting may replace `m_projects`, and a reference into it
                    // would then dangle.
                    const RemoteProject found = project;
                    return selecting(found);
                }
            }
        }
    }

    // A plain word becomes a path in the current folder: "app" in "/home/ann" also matches the
    // project at "/home/ann/app", whatever its name. Names and paths are tested in one pass, so
    // the earliest added project that matches either way wins.
    const QString path = normalizedPath(text);
    for (const RemoteProject& project : m_projects) {
        if (project.name.compare(text, Qt::CaseInsensitive) == 0 ||
            project.path.compare(path, Qt::CaseInsensitive) == 0) {
            const RemoteProject found = project;
            return selecting(found);
        }
    }
    return std::nullopt;
}

// The comparison uses the provider after `selectableAgent`, so a request that comes down to the
// current one saves and signals nothing.
void RemoteProjectStore::setSelectedProvider(AgentProvider provider) {
    const AgentProvider ruled = selectableAgent(provider);
    if (ruled == m_selectedProvider)
        return;
    m_selectedProvider = ruled;
    emit selectedProviderChanged();
    persistSelectedProvider();
    emit stateDidChange();
}

// Takes the provider as given, without `selectableAgent`, and neither saves it nor emits
// `stateDidChange`.
void RemoteProjectStore::assignSelectedProvider(AgentProvider provider) {
    if (provider == m_selectedProvider)
        return;
    m_selectedProvider = provider;
    emit selectedProviderChanged();
}

void RemoteProjectStore::persistSelectedProvider() {
    VocabularySettings::selectedProvider.write(m_defaults, toString(m_selectedProvider));
}

// `before` must be copied before the caller edits the list. Only the list is put back, so callers
// change the selection after this succeeds.
std::expected<void, RemoteProjectStoreError>
RemoteProjectStore::saveProjectsOrRestore(const QList<RemoteProject>& before) {
    auto saved = saveProjects();
    if (saved)
        return {};
    m_projects = before;
    return std::unexpected(unsavedError(saved.error()));
}

std::expected<void, SettingsError> RemoteProjectStore::saveProjects() {
    // What is stored now, not what this process loaded: another program may have written since.
    const QString key = ProjectsSettings::projectsJSON.name();
    // Stored text that does not decode is about to be overwritten, so its raw value is first added
    // to those already kept. A key without a value skips this.
    if (const auto stored = m_defaults.value(key);
        stored && !decodeProjects(ProjectsSettings::projectsJSON.stored(m_defaults), false)) {
        QJsonArray kept = ProjectsSettings::unreadableProjectsJSON.read(m_defaults).toArray();
        kept.append(*stored);
        // If the copy cannot be kept, the save stops here and the stored value remains in place.
        if (auto written = ProjectsSettings::unreadableProjectsJSON.write(m_defaults, kept); !written)
            return written;
        qCWarning(lcPersistence).noquote() << "The stored project list did not decode; it is kept under"
                                           << ProjectsSettings::unreadableProjectsJSON.name();
    }
    QJsonArray array;
    for (const RemoteProject& project : m_projects)
        array.append(project.toJson());
    return ProjectsSettings::projectsJSON.write(
        m_defaults, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

// Call it once both the list and the selected id are final, since it copies one and looks up the
// other. The snapshot is completed aside and moved in before the signal, so a slot never sees it
// half-built.
void RemoteProjectStore::rebuildProjectListSnapshot() {
    RemoteProjectListSnapshot snapshot;
    snapshot.selectedProject = selectedProject();
    snapshot.projects = m_projects;
    std::sort(snapshot.projects.begin(), snapshot.projects.end(), remoteProjectDisplayedBefore);
    m_snapshot = std::move(snapshot);
    emit projectListSnapshotChanged();
}

// Either side is left unset when no project is selected, so clearing the selection is recorded
// too.
void RemoteProjectStore::appendSelectionAudit(const std::optional<RemoteProject>& previous,
                                              const std::optional<RemoteProject>& selected,
                                              const QString& source) {
    ProjectSelectionAuditEntry entry;
    entry.id = QUuid::createUuid();
    entry.date = QDateTime::currentDateTimeUtc();
    entry.source = source;
    if (previous)
        entry.previousProject = ProjectSelectionAuditEntry::Project::from(*previous);
    if (selected)
        entry.selectedProject = ProjectSelectionAuditEntry::Project::from(*selected);
    m_auditEntries.append(std::move(entry));
    // New entries go to the end, so the oldest are cut from the front: with 500 kept, one more
    // makes 501 and the first goes. A longer list read from the file is cut to the limit in the
    // same step.
    if (m_auditEntries.size() > auditCapacity)
        m_auditEntries.remove(0, m_auditEntries.size() - auditCapacity);
    // The whole log is written each time; without a file name it lives in memory only.
    if (!m_auditFilename.isEmpty())
        writeAppDataJSON(ProjectSelectionAuditEntry::listToJson(m_auditEntries), m_auditFilename);
}

} // namespace corvane
