#include "Sidebar/AgentToolLookups.h"

#include "Claude/ClaudeLaunch.h"
#include "Claude/ClaudeSettings.h"
#include "Endpoints/AntigravityExecutableLookup.h"
#include "Platform/SettingsStore.h"

#include <QCoreApplication>
#include <QThread>

namespace corvane {

AgentToolLookups::AgentToolLookups(const SettingsStore& settings, QObject* parent)
    : QObject(parent), m_settings(&settings) {}

AgentToolLookups::~AgentToolLookups() {
    for (const QPointer<QThread>& thread : std::as_const(m_threads)) {
        if (thread)
            thread->wait();
    }
}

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
    const quint64 generation = m_generation;
    QPointer<AgentToolLookups> self(this);
    QThread* thread = QThread::create([self, lookup, slot, generation, configuredClaudePath] {
        const std::optional<QString> path = lookup(configuredClaudePath);
        // Handed to the main thread through the application object, which outlives every lookup (this
        // object waits for them); the pointer to this object is read there only, where it can go away.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, slot, generation, path] {
                if (!self || self->m_generation != generation)
                    return;
                self.data()->*slot = Result{false, path};
                emit self->changed();
            },
            Qt::QueuedConnection);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_threads.removeAll(nullptr);
    m_threads.append(thread);
    thread->start();
}

} // namespace corvane
