/*
 * Derives the keys that decide when the change-set popover starts afresh, what it selects and when
 * it loads a diff again.
 */
#include "Diff/GitDiffPreviewRequest.h"

#include <QStringList>

namespace corvane {

// Order counts: the same changes listed differently make another identity.
QString BridgeGitDiffPreviewRequest::id() const {
    QStringList ids;
    for (const BridgeGitScopedChange& change : changes)
        ids.append(change.id());
    return ids.join(QLatin1Char('|'));
}

std::optional<BridgeGitScopedChange> selectedChangeOf(const BridgeGitDiffPreviewRequest& request,
                                                      const std::optional<QString>& selectedID) {
    if (request.changes.isEmpty())
        return std::nullopt;
    // value_or evaluates its argument even when an ID is set, so the empty list must be ruled out
    // first.
    const QString key = selectedID.value_or(request.changes.first().id());
    for (const BridgeGitScopedChange& change : request.changes) {
        if (change.id() == key)
            return change;
    }
    return request.changes.first();
}

QString diffLoadID(const BridgeGitScopedChange& change, const QUuid& refreshID) {
    return change.id() + QLatin1Char('|') + refreshID.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace corvane
