/*
 * Keeps a shared set of plan paths in use: claim adds a path and the destructor of the returned
 * Claim removes it.
 */
#include "Commands/TaskPlanRuns.h"

#include <QFileInfo>

namespace corvane {

namespace {

QString planKey(const QString& planFile) {
    const QFileInfo info(planFile);
    // The canonical path is empty for a file that does not exist, so the absolute path stands in.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

TaskPlanRuns::Claim::Claim(std::shared_ptr<QSet<QString>> driven, QString key)
    : m_driven(std::move(driven)), m_key(std::move(key)) {}

// Moving leaves the source's pointer null, so its destructor frees nothing.
TaskPlanRuns::Claim::Claim(Claim&& other) noexcept
    : m_driven(std::move(other.m_driven)), m_key(std::move(other.m_key)) {}

TaskPlanRuns::Claim::~Claim() {
    if (m_driven)
        m_driven->remove(m_key);
}

std::optional<TaskPlanRuns::Claim> TaskPlanRuns::claim(const QString& planFile) {
    const QString key = planKey(planFile);
    if (m_driven->contains(key))
        return std::nullopt;
    m_driven->insert(key);
    return std::optional<Claim>(std::in_place, m_driven, key);
}

} // namespace corvane
