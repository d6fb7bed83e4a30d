#pragma once

#include "Platform/OrderedJson.h"
#include "Vocabulary/BridgeFileChangeSummary.h"

#include <QCborValue>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace corvane {

// Readers of Codex app-server payloads that make the texts of progress observations. Lenient: a member
// that is missing or of another type is passed over, never an error.

// "Codex usage limit reached..." from an "account/rateLimits/updated" notification, when it reports one.
std::optional<QString> codexUsageLimitText(const OrderedJsonObject& params);
// "Codex is working..." unless the status says the thread rests (then empty).
QString codexTurnStatusText(const QJsonObject& params);
// The start ("Codex is running ...") or end ("Codex finished: ...", "Codex command failed ...") of a
// command-execution item.
std::optional<QString> codexCommandProgressText(const QJsonObject& item, bool completed);
std::optional<qint64> codexCommandExitCode(const QJsonObject& item);
bool codexCommandFailed(const QJsonObject& item);
// One entry of a file-change item's "changes": the Codex area's one file-change reader, for the agents
// whose output the progress router reads in Codex's form.
std::optional<BridgeFileChangeSummary> codexFileChangeSummary(const QCborValue& change);

// The home folder as "~"; a long deep path keeps ".../" and its last four components.
QString progressDisplayPath(const QString& path);

// The Codex area's depth-first searches (see `findNonEmptyString`), in each object's own member order: the
// first member named by one of `keys` whose value fits. Give them what `orderedJsonFromText` or
// `OrderedJsonObject` read, so that the member the sender put first wins.
std::optional<QString> firstNonEmptyStringValue(const QSet<QString>& keys, const QCborValue& value);
// An earlier key found anywhere beats a later key found nearer the top.
std::optional<QString> firstStringValueInKeyOrder(const QStringList& keys, const QCborValue& value);
std::optional<qint64> firstIntegerValue(const QSet<QString>& keys, const QCborValue& value);
// A whole number, another number truncated toward zero, or a signed decimal text; nothing for a number
// that is not finite or does not fit 64 bits.
std::optional<qint64> progressIntegerValue(const QJsonValue& value);

} // namespace corvane
