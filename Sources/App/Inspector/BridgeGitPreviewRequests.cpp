/*
 * Builds a diff request's ID from its changes' IDs in list order; the root and `refreshID` take no
 * part in it.
 */
#include "Inspector/BridgeGitPreviewRequests.h"

#include <QStringList>

namespace corvane {

QString BridgeGitDiffPreviewRequest::id() const {
    QStringList ids;
    for (const auto& change : changes)
        ids.append(change.id());
    return ids.join(QLatin1Char('|'));
}

} // namespace corvane
