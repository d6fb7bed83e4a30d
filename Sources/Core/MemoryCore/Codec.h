#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::memorycore {

// Standard base64 with padding, as QByteArray::toBase64.
std::string toBase64(std::string_view bytes);
// As QByteArray::fromBase64Encoding(..., AbortOnBase64DecodingErrors): nothing on any character outside
// the alphabet or misplaced padding.
std::optional<std::string> fromBase64(std::string_view text);

// The tag list's JSON, byte for byte what QJsonDocument(QJsonArray::fromStringList(tags)).toJson(Compact)
// writes (escapes included).
std::string tagsJson(const std::vector<std::string>& tags);
// A JSON array of strings; the error is QJsonParseError::errorString()'s text for malformed JSON, or
// "Expected a JSON array of tags." for JSON of another shape.
std::expected<std::vector<std::string>, std::string> tagsFromJson(std::string_view json);

// The 64-digit lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256Hex(std::string_view bytes);

// A fresh random (version 4) UUID in lower case, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
std::string newUuid();

} // namespace corvane::memorycore
