#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// The action id of a button whose payload is outside text (a value a CLI advertises, an endpoint id):
// `prefix` + `value` when that fits Telegram's 64-byte callback data, else `prefix` + "#" and a short
// digest of `value`. Telegram refuses the whole message for one button over the limit.
QString buttonActionID(const QString& prefix, const QString& value);

// The value a button carried, given the values it may stand for: itself, or the one its digest names.
std::optional<QString> resolveButtonValue(const QString& carried, const QStringList& values);

} // namespace corvane
