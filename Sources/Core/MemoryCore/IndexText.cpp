/*
 * Supplies the standard index text of a project's memory and decides whether a stored index is
 * replaced by it. Both functions draw on one constant text, whose first line doubles as the mark
 * by which a stored copy is recognised.
 */
#include "MemoryCore/IndexText.h"

#include "MemoryCore/Utf8Text.h"

namespace corvane::memorycore {

namespace {

// Ends right after the "Memory Tree" heading with no line break, so whatever is appended must
// bring its own.
const char* const indexText = R"TEXT(# Corvane Project Memory

Use Corvane memory commands for small reusable project-specific records. Paths carry meaning, tags provide alternate discovery routes, and lifecycle metadata controls whether a record is current.

## Retrieval Rule

1. Before analysis or implementation, infer which memory paths or search terms may contain relevant decisions, constraints, conventions, failed attempts, or related work.
2. Check the path tree and read plausible records, or search text/tags when the exact path is unknown. Read details only for useful candidates.
3. Treat relevant memory as decision input, but reconcile it with the current request and verified source state. Correct stale or wrong notes.
4. If nothing relevant exists, use normal search and tool use, then add the smallest useful record at a meaningful path.
5. Record durable decisions when they are made, including the reason, rejected alternatives, scope, evidence, tradeoffs, and revisit conditions when applicable.
6. Store reusable lessons from failed attempts, user corrections, surprising constraints, and successful workarounds. Keep unresolved hypotheses distinct from verified facts.
7. Before the final response, perform a memory checkpoint for unrecorded decisions or lessons and stale statements.
8. Treat records as maintained current knowledge rather than an append-only history.
9. Read the target record and its history immediately before changing it.
10. Add a new path only for an independent fact. Update the same record for refinement; supersede it when a correction or changed decision should retain an explicit replacement link.
11. Keep one active record per path. Expired and superseded records stay out of default retrieval but remain available through --all.
12. `recent_conversation` and `recent_conversation_topics` are managed automatically; do not write them by hand.
13. Keep each record compact but complete enough to prevent repeated investigation. Add or revise free-form tags when they improve rediscovery. Avoid transcripts, secrets, and temporary chatter.

## Memory Tree)TEXT";

// Must stay equal to the first line of indexText: if the two drift apart, normalizeIndex takes a
// stored standard text for a custom one and keeps it when the wording here changes.
constexpr std::string_view standardHeading = "# Corvane Project Memory";

} // namespace

// Built on the first call and shared from then on, so the reference stays valid between calls.
const std::string& defaultIndexText() {
    static const std::string text = indexText;
    return text;
}

std::string normalizeIndex(std::string_view index) {
    std::string text = trimmed(index);
    // Trimming comes first, so blank lines above the heading don't hide it. Only the start is
    // compared: edits below an intact heading are replaced too.
    if (!text.empty() && !text.starts_with(standardHeading))
        return text;
    return defaultIndexText();
}

} // namespace corvane::memorycore
