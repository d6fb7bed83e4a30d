#pragma once

#include "MemoryCore/Location.h"
#include "MemoryCore/Reader.h"
#include "MemoryCore/Record.h"
#include "Projects/ProjectLocation.h"
#include "Projects/ProjectMemoryRecord.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace corvane::ProjectMemoryStore {
struct Selection;
}

// The Qt values of project memory and their forms in the memory core, which holds the store's rules for
// both programs. Texts cross as UTF-8, dates to the millisecond, errors with their code and text.
namespace corvane::ProjectMemoryStore::bridge {

namespace core = corvane::memorycore;

std::string coreText(const QString& text);
QString qtText(std::string_view text);
std::vector<std::string> coreTexts(const QStringList& texts);
QStringList qtTexts(const std::vector<std::string>& texts);

// An invalid date becomes a moment the core refuses to store and turns back into an invalid date, so a
// record that could not be saved before still cannot be.
core::Time coreTime(const QDateTime& date);
QDateTime qtTime(core::Time time);

core::Record coreRecord(const Record& record);
Record qtRecord(const core::Record& record);
core::Document coreDocument(const Document& document);
Document qtDocument(const core::Document& document);
// Only what decides whether a record counts at a path: its path, status and expiry.
core::Record coreRecordStatus(const Record& record);

core::MemoryError coreError(const ProjectMemoryError& error);
ProjectMemoryError qtError(const core::MemoryError& error);

core::ProjectLocation coreLocation(const ProjectLocation& location);
ProjectLocation qtLocation(const core::ProjectLocation& location);

core::Selection coreSelection(const Selection& selection);

template <typename T, typename Convert>
auto qtResult(core::Result<T>&& result, Convert convert)
    -> MemoryResult<std::remove_cvref_t<decltype(convert(std::move(*result)))>> {
    if (!result)
        return std::unexpected(qtError(result.error()));
    return convert(std::move(*result));
}

inline MemoryResult<void> qtResult(const core::Result<void>& result) {
    if (!result)
        return std::unexpected(qtError(result.error()));
    return {};
}

} // namespace corvane::ProjectMemoryStore::bridge
