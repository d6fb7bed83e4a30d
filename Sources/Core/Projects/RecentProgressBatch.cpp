#include "Projects/RecentProgressBatch.h"

#include "Projects/ProjectMemoryQueue.h"

#include <utility>

namespace corvane {

RecentProgressBatch::RecentProgressBatch(ProjectMemoryQueue& memory, int sectionLimit, FailureLog onFailure,
                                         std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), m_memory(memory), m_sectionLimit(sectionLimit), m_onFailure(std::move(onFailure)) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &RecentProgressBatch::flush);
}

RecentProgressBatch::~RecentProgressBatch() {
    flush();
}

void RecentProgressBatch::add(const QString& projectPath, const QString& role, const QString& text) {
    auto section = ProjectMemoryStore::recentConversationSection(role, text, m_sectionLimit);
    if (section.text.isEmpty())
        return;
    Pending& pending = m_pending[projectPath];
    pending.characters += ProjectMemoryStore::recentConversationSectionText(section).size();
    pending.sections.append(std::move(section));
    // What the transcript would drop at once is dropped here already, counted, so that a burst between
    // two writes holds no more than one exchange keeps.
    while (pending.sections.size() > 1 &&
           pending.characters > ProjectMemoryStore::recentConversationSectionsLimit) {
        pending.characters -=
            ProjectMemoryStore::recentConversationSectionText(pending.sections.takeFirst()).size();
        ++pending.omitted;
    }
    if (!m_timer.isActive())
        m_timer.start();
}

void RecentProgressBatch::flush() {
    m_timer.stop();
    for (auto& [path, pending] : std::exchange(m_pending, {})) {
        FailureLog onFailure = m_onFailure;
        m_memory.post(
            [path, sections = std::move(pending.sections), omitted = pending.omitted] {
                return ProjectMemoryStore::recordRecentConversationSections(sections, omitted, path);
            },
            [onFailure, path](const ProjectMemoryError& error) {
                if (onFailure)
                    onFailure(path, error);
            });
    }
}

} // namespace corvane
