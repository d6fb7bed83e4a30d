#pragma once

#include "CustomProviders/CustomProviderAdapterSpec.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvane {

// A CLI asked to describe itself answers with prose, fences and logs around one JSON object; these read
// that object and turn it into an adapter description, tolerating the many words CLIs use for the same
// thing. They never fail: anything unusable is no description.

// The first balanced JSON object of the text, when it parses as an object. Later objects are not tried.
std::optional<QJsonObject> extractJSONObject(const QString& text);

std::optional<CustomProviderAdapterSpec> parseAdapterSpec(const QString& text);

} // namespace corvane
