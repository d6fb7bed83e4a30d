#pragma once

#include "Scripts/CustomCommandStoreError.h"

#include <QString>
#include <QStringList>
#include <expected>

namespace corvane {

// The built-in commands a custom command may not shadow.
const QStringList& reservedCommandNames();

// Trimmed, one leading "/" dropped, lower-cased; then 1-32 of a-z, 0-9 and "_", and not reserved.
std::expected<QString, CustomCommandStoreError> normalizeCommandName(const QString& text);

// A name candidate from any text (accents and widths folded, other runs become one "_", at most 32
// characters); may be empty.
QString commandNameSlug(const QString& text);

// The display name must give a valid, unreserved slug.
std::expected<void, CustomCommandStoreError> validateCommandDisplayName(const QString& displayName);

// The slug of the display name, else of the script's base name, else "script"; a reserved candidate is
// refused rather than replaced by the next one.
std::expected<QString, CustomCommandStoreError> suggestedCommandName(const QString& displayName,
                                                                     const QString& scriptPath);

// An absolute path (after "~" expansion) comes back cleaned; a relative one stays relative to the project
// and only loses empty and "." segments. The path need not exist.
std::expected<QString, CustomCommandStoreError> normalizeScriptPath(const QString& path);

} // namespace corvane
