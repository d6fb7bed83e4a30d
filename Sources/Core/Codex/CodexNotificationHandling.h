#pragma once

#include "Codex/CodexAppServerExecutorError.h"
#include "Codex/CodexAppServerRunState.h"
#include "Platform/OrderedJson.h"
#include "Vocabulary/ProviderProgressUpdate.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

// One app-server notification: updates the turn's state and gives the progress it reports, in order.
// Where several members may hold what is read, the one the server wrote first wins.
QList<ProviderProgressUpdate> handleAppServerNotification(const QString& method,
                                                          const std::optional<OrderedJsonObject>& params,
                                                          CodexAppServerRunState& state);

std::optional<QString> usageLimitText(const OrderedJsonObject& params);
// The error a failed turn ends with when its cause was the model service (`turnError` is the turn's or
// the notification's "error" object): the account's usage or rate limit, refused credentials, or a
// service Codex could not reach. Nothing for any other failure, which keeps Codex's own words.
std::optional<CodexAppServerExecutorError> modelServiceFailure(const QJsonObject& turnError);
// The readable summary of a file-change item's "changes"; also the body of its approval.
QString fileChangeRequestText(const OrderedJsonObject& object);
QList<ProviderProgressUpdate> fileChangeProgressUpdates(const OrderedJsonObject& object);
// True, recording the signature, when the updates differ from those last published for the item.
bool shouldPublishFileChanges(const QString& itemID, const QList<ProviderProgressUpdate>& updates,
                              CodexAppServerRunState& state);
QList<ProviderProgressUpdate> turnDiffProgressUpdates(const QList<BridgeFileChangeSummary>& summaries,
                                                      CodexAppServerRunState& state);

} // namespace corvane
