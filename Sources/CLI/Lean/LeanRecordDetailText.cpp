/*
 * Builds a record's text by appending one labelled line per metadata field and then the body; a
 * missing optional value is written as a word such as "never" or "none", so its label still
 * appears.
 */
#include "Lean/LeanRecordDetailText.h"

namespace corvane::lean {

std::string recordDetailText(const memorycore::Record& record, bool full, memorycore::Time now) {
    std::string tags;
    for (std::size_t i = 0; i < record.tags.size(); ++i)
        tags += (i > 0 ? ", " : "") + record.tags[i];
    std::string text = "# " + record.path;
    text += "\nid: " + record.id;
    // `now` matters only for this label; the dates below are printed from the record's own fields.
    text += "\nstatus: " + record.statusLabel(now);
    text += "\ntags: " + (record.tags.empty() ? std::string("(none)") : tags);
    text += "\ncreated_at: " + memorycore::memoryDateText(record.createdAt);
    text += "\nupdated_at: " + memorycore::memoryDateText(record.updatedAt);
    text += "\nexpires_at: " + (record.expiresAt ? memorycore::memoryDateText(*record.expiresAt) : "never");
    text += "\nsupersedes: " + record.supersedes.value_or("none");
    text += "\nsuperseded_by: " + record.supersededBy.value_or("none");
    return text + "\n\n" + record.displayText(full);
}

} // namespace corvane::lean
