#include "Inspector/InspectorPartSupport.h"

#include <QLoggingCategory>

namespace corvane {
namespace {

Q_LOGGING_CATEGORY(lcInspector, "Corvane.Inspector")

} // namespace

void cancelInspectorTask(InspectorTaskHandle& handle) {
    if (handle)
        handle->cancel();
    handle.reset();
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
