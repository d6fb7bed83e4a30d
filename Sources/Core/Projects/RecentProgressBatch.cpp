/*
 * Gathers the progress of running exchanges and passes it to the journal as one write per
 * exchange, on a timer or when a run closes. Work goes straight into the pending sections, while
 * agent text is held back because it may turn out to be the final reply. `settle` then compares it
 * with the reply, and `endRun` keeps it when there is none to compare.
 */
#include "Projects/RecentProgressBatch.h"

#include "Projects/RecentConversationJournal.h"

#include <utility>

namespace corvane {

namespace Memory = ProjectMemoryStore;

RecentProgressBatch::RecentProgressBatch(RecentConversationJournal& memory, int sectionLimit,
                                         std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), m_memory(memory), m_sectionLimit(sectionLimit) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &RecentProgressBatch::flush);
}

// The flush below still calls the journal, which is held by reference and so must outlive this
// batch.
RecentProgressBatch::~RecentProgressBatch() {
    for (auto& [key, pending] : m_pending)
        keepHeld(pending);
    flush();
}

void RecentProgressBatch::append(Pending& pending, Memory::RecentConversationSection section) {
    pending.characters += Memory::recentConversationSectionText(section).size();
    pending.sections.append(std::move(section));
    // What the transcript would drop at once is dropped here already, counted, so that a burst between
    // two writes holds no more than one exchange keeps.
    while (pending.sections.size() > 1 && pending.characters > Memory::recentConversationSectionsLimit) {
        pending.characters -= Memory::recentConversationSectionText(pending.sections.takeFirst()).size();
        ++pending.omitted;
    }
    // A running timer is not restarted, so steady progress is written one interval after its first
    // section instead of being put off by each new one.
    if (!m_timer.isActive())
        m_timer.start();
}

// `std::exchange` empties `held` before the append, so a text cannot be added twice.
void RecentProgressBatch::keepHeld(Pending& pending) {
    if (auto held = std::exchange(pending.held, std::nullopt))
        append(pending, std::move(held->section));
}

void RecentProgressBatch::add(const QString& projectPath, const QString& exchange, const QString& role,
                              const QString& text, AgentText agentText) {
    auto section = Memory::recentConversationSection(role, text, m_sectionLimit);
    if (section.text.isEmpty())
        return;
    Pending& pending = m_pending[{projectPath, exchange}];
    // A snapshot stands for the message it is part of; a whole message, or work, after a whole message
    // tells that the message was not the last word.
    if (agentText == AgentText::none || (pending.held && pending.held->whole))
        keepHeld(pending);
    if (agentText == AgentText::none) {
        append(pending, std::move(section));
        return;
    }
    // The section may be cut to the limit, so the full trimmed text is kept beside it for the
    // comparison in `settle`. Holding a text does not start the timer.
    pending.held = Held{std::move(section), text.trimmed(), agentText == AgentText::message};
}

void RecentProgressBatch::flush() {
    m_timer.stop();
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        Pending& pending = it->second;
        if (!pending.sections.isEmpty() || pending.omitted > 0)
            m_memory.add(RecentConversationWrite::progress(it->first.first, it->first.second,
                                                           std::exchange(pending.sections, {}),
                                                           std::exchange(pending.omitted, 0)));
        pending.characters = 0;
        // An entry with a held text stays in the map, since `settle` or `endRun` must still find
        // it; the others are erased.
        it = pending.held ? std::next(it) : m_pending.erase(it);
    }
}

void RecentProgressBatch::settle(const QString& projectPath, const QString& exchange, const QString& reply) {
    const auto found = m_pending.find({projectPath, exchange});
    if (found != m_pending.end() && found->second.held) {
        // A text already in the reply would stand in the transcript twice, so it is dropped.
        if (reply.contains(found->second.held->text))
            found->second.held.reset();
        else
            keepHeld(found->second);
    }
    flush();
}

void RecentProgressBatch::endRun(const QString& projectPath, const QString& exchange) {
    const auto found = m_pending.find({projectPath, exchange});
    if (found == m_pending.end())
        return;
    keepHeld(found->second);
    flush();
}

} // namespace corvane
