/*
 * Runs the Claude and Antigravity lookups in the background and keeps their newest answers. A
 * refresh raises the generation, resets both results to checking and announces that; each lookup
 * later fills its own result and announces again, unless it has gone stale.
 */
#include "Sidebar/AgentToolLookups.h"

#include "Claude/ClaudeLaunch.h"
#include "Claude/ClaudeSettings.h"
#include "Endpoints/AntigravityExecutableLookup.h"
#include "Platform/SettingsStore.h"
#include "Process/BackgroundCall.h"

namespace corvane {

AgentToolLookups::AgentToolLookups(const SettingsStore& settings, QObject* parent)
    : QObject(parent), m_settings(&settings) {}

void AgentToolLookups::refresh() {
    ++m_generation;
    // The setting is read here, on the main thread; only the lookup itself moves.
    const QString configured = m_settings ? ClaudeSettings::executablePath.read(*m_settings) : QString();
    start([](const QString& path) { return findClaudeExecutable(path); }, &AgentToolLookups::m_claude,
          configured);
    start([](const QString&) { return locateAntigravityExecutable(); }, &AgentToolLookups::m_antigravity,
          configured);
    emit changed();
}

void AgentToolLookups::start(const Lookup& lookup, Result AgentToolLookups::*slot,
                             const QString& configuredClaudePath) {
    this->*slot = Result{};
    auto task = lookUp(lookup, slot, m_generation, configuredClaudePath);
    Q_UNUSED(task);
}

QCoro::Task<> AgentToolLookups::lookUp(Lookup lookup, Result AgentToolLookups::*slot, quint64 generation,
                                       QString configuredClaudePath) {
    QPointer<AgentToolLookups> self(this);
    auto lookingUp = runInBackground(
        [lookup = std::move(lookup), configuredClaudePath] { return lookup(configuredClaudePath); });
    const std::optional<QString> path = co_await std::move(lookingUp);
    // The object may have gone during the wait, so self is tested before a member is read. If a
    // lookup of generation 1 is still running when another refresh makes m_generation 2, its
    // answer is dropped here and the newer lookup fills the slot.
    if (!self || self->m_generation != generation)
        co_return;
    self.data()->*slot = Result{false, path};
    emit self->changed();
}

} // namespace corvane
