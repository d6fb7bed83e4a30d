#pragma once

#include "Platform/SettingsError.h"
#include "Projects/ProjectSelectionAuditEntry.h"
#include "Projects/RemoteProject.h"
#include "Vocabulary/AgentProvider.h"

#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <optional>

namespace corvane {

class SettingsStore;

struct RemoteProjectStoreError {
    // switchDeclined: the guard kept the selection (see setSwitchGuard).
    enum class Code { invalidPath, notDirectory, fileSystem, switchDeclined };
    Code code = Code::invalidPath;
    QString text; // the file system's description, for fileSystem

    QString description() const;
    bool operator==(const RemoteProjectStoreError&) const = default;
};

// The registry of project folders with the one selected project (shared by every agent provider), the
// provider preference and the selection audit log. Kept in the settings store, so both programs share
// it. Main thread only; every completed mutation ends with `stateDidChange`.
class RemoteProjectStore : public QObject {
    Q_OBJECT
public:
    // `selectionAuditFilename` names the audit file in the application data directory; empty: no file.
    RemoteProjectStore(SettingsStore& defaults, const QString& selectionAuditFilename,
                       QObject* parent = nullptr);

    static inline const QString standardAuditFilename = QStringLiteral("bridge.projectSelectionAudit.json");
    static constexpr qsizetype auditCapacity = 500;

    const QList<RemoteProject>& projects() const { return m_projects; }
    const RemoteProjectListSnapshot& projectListSnapshot() const { return m_snapshot; }
    AgentProvider selectedProvider() const { return m_selectedProvider; }
    const QString& selectedProjectIDValue() const { return m_selectedProjectIDValue; }
    const QList<ProjectSelectionAuditEntry>& selectionAuditEntries() const { return m_auditEntries; }
    std::optional<RemoteProject> selectedProject() const;

    std::expected<RemoteProject, RemoteProjectStoreError> addProject(const QString& path,
                                                                     const std::optional<QString>& name = {});
    // A change the settings store refuses leaves the registry as the disk has it, and says why.
    std::expected<void, RemoteProjectStoreError> removeProject(const QUuid& id, const QString& source = {});
    std::optional<RemoteProject> projectForPath(const QString& path) const;

    // Asked before the selection moves to another project, or goes with the selected project's removal
    // (`next` none), with the change's source ("app:projectUse" ...); false keeps the selection, and the
    // project, as they are, and the change fails with switchDeclined. Every road that selects or removes a
    // project comes here: the one check is this one.
    using SwitchGuard = std::function<bool(const std::optional<RemoteProject>& next, const QString& source)>;
    void setSwitchGuard(SwitchGuard guard) { m_switchGuard = std::move(guard); }

    // Selects the project with `id` (or clears the selection) and records it in the audit log.
    std::expected<void, RemoteProjectStoreError> selectProject(const std::optional<QUuid>& id,
                                                               const QString& source);
    // Resolves a typed reference: a position in display order, an id, a name or a path; nothing when
    // none matches.
    std::expected<std::optional<RemoteProject>, RemoteProjectStoreError>
    selectProjectByQuery(const QString& query, const QString& source);
    // Sets the provider preference; antigravity counts as codex.
    void setSelectedProvider(AgentProvider provider);
    // The runtime's own assignment of the preference; it persists it with persistSelectedProvider.
    void assignSelectedProvider(AgentProvider provider);
    void persistSelectedProvider();

    // Trimmed, "~" expanded, made absolute against the current folder, "." and ".." resolved textually,
    // without a trailing slash; empty for blank input.
    static QString normalizedPath(const QString& text);

signals:
    void stateDidChange();
    void projectListSnapshotChanged();
    void selectedProviderChanged();

private:
    void load();
    bool switchIsDeclined(const std::optional<QUuid>& id, const QString& source) const;
    std::expected<void, SettingsError> saveProjects();
    // Saves the list; when that fails, puts `before` back, so memory holds what the disk holds.
    std::expected<void, RemoteProjectStoreError> saveProjectsOrRestore(const QList<RemoteProject>& before);
    void rebuildProjectListSnapshot();
    void appendSelectionAudit(const std::optional<RemoteProject>& previous,
                              const std::optional<RemoteProject>& selected, const QString& source);

    SettingsStore& m_defaults;
    QString m_auditFilename;
    QList<RemoteProject> m_projects;
    RemoteProjectListSnapshot m_snapshot;
    AgentProvider m_selectedProvider = AgentProvider::codex;
    QString m_selectedProjectIDValue;
    SwitchGuard m_switchGuard;
    QList<ProjectSelectionAuditEntry> m_auditEntries;
};

} // namespace corvane
