#pragma once

#include "Codex/CodexAppServerRunState.h"
#include "Vocabulary/ProviderProgressUpdate.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

// One app-server notification: updates the turn's state and gives the progress it reports, in order.
QList<ProviderProgressUpdate> handleAppServerNotification(const QString& method,
                                                          const std::optional<QJsonObject>& params,
                                                          CodexAppServerRunState& state);

std::optional<QString> usageLimitText(const QJsonObject& params);
// The readable summary of a file-change item's "changes"; also the body of its approval.
QString fileChangeRequestText(const QJsonObject& object);
QList<ProviderProgressUpdate> fileChangeProgressUpdates(const QJsonObject& object);
// True, recording the signature, when the updates differ from those last published for the item.
bool shouldPublishFileChanges(const QString& itemID, const QList<ProviderProgressUpdate>& updates,
                              CodexAppServerRunState& state);
QList<ProviderProgressUpdate> turnDiffProgressUpdates(const QList<BridgeFileChangeSummary>& summaries,
                                                      CodexAppServerRunState& state);

} // namespace corvane
