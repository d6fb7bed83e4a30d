/*
 * Runs a part's repeated beat as a coroutine that shares its cancellation flag with the part's
 * handle, and builds the project key that the log of dropped results prints too.
 */
#include "Inspector/InspectorPartSupport.h"

#include "Inspector/InspectorClock.h"

#include <QLoggingCategory>
#include <QPointer>

#include <utility>

namespace corvane {
namespace {

Q_LOGGING_CATEGORY(lcInspector, "Corvane.Inspector")

QCoro::Task<> monitorBeats(QPointer<QObject> owner, InspectorClock& clock, CancellationFlag flag,
                           std::chrono::milliseconds interval, std::function<void()> beat) {
    while (owner && !flag.isCancelled()) {
        auto sleep = clock.sleep(*owner, interval);
        co_await std::move(sleep);
        // Either may have changed during the sleep, and a beat run then could reach into a
        // destroyed owner.
        if (!owner || flag.isCancelled())
            co_return;
        beat();
    }
}

} // namespace

void cancelInspectorTask(InspectorTaskHandle& handle) {
    if (handle)
        handle->cancel();
    // Emptied so that keepInspectorMonitor can start afresh; the old loop holds its own copy of
    // the flag.
    handle.reset();
}

void keepInspectorMonitor(InspectorTaskHandle& handle, QObject* owner, InspectorClock& clock,
                          std::chrono::milliseconds interval, std::function<void()> beat) {
    if (handle)
        return;
    CancellationFlag flag;
    handle = flag;
    auto task = monitorBeats(owner, clock, flag, interval, std::move(beat));
    // A QCoro task starts at once and runs on after its Task object is destroyed, so nothing need
    // hold it.
    Q_UNUSED(task);
}

QString inspectorProjectKey(const std::optional<RemoteProject>& project) {
    if (!project)
        return QStringLiteral("none");
    return canonicalUuidString(project->id) + QLatin1Char('|') + project->path;
}

void logDroppedInspectorResult(const char* what, const std::optional<RemoteProject>& project) {
    qCInfo(lcInspector) << "dropped an outdated" << what << "result for" << inspectorProjectKey(project);
}

} // namespace corvane
