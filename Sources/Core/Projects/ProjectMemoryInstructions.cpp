/*
 * Builds the memory block of a prompt from one fixed template and two inserted texts: the command
 * prefix at each `{cli}` and a list of recent topics at `{topics}`. `promptInstructions` first
 * gets the topics from `topicsBlock`, which reads the project's stored memory and answers with
 * empty text when there is nothing to list, so a failed read shortens the block and does not stop
 * the prompt. It then walks the template once, front to back. Only constant texts are kept between
 * calls, so the topics are read afresh each time.
 */
#include "Projects/ProjectMemoryInstructions.h"

#include "Projects/ProjectMemoryStore.h"

namespace corvane::ProjectMemoryStore {

namespace {

// The marks must be spelled exactly `{cli}` and `{topics}`; words in angle brackets go out as they
// stand. `{topics}` ends its bullet without a space or line break before it, because the inserted
// list brings its own leading line break and an empty one must leave no trace.
const char* const instructionTemplate = R"TEXT([Project Memory]
- Purpose: small durable records that survive new sessions, model swaps (Codex ↔ Claude), and in-session compaction. Read only the records needed for the current work.
- Project memory is managed by Corvane in its app storage.
- CLI: `{cli} ...`
- Model: path is both the record address and a compact semantic summary; tags are a free-form reverse index; content is the durable fact; status, timestamps, expiry, and supersession metadata tell you how to treat it. Do not impose a fixed taxonomy.
- Proactive retrieval: before analysis or implementation, identify memory paths or search terms likely to contain prior decisions, constraints, conventions, failed attempts, or related work. Run `{cli} index`, then either narrow through the tree and `read`, or use `search` and read only the useful candidates. Do this even when the current request is understandable without memory. Do not read unrelated records merely for completeness.
- Complementary retrieval: use `{cli} index` → `{cli} read <path-or-id>` when the likely area is known; use `{cli} search <text> [--tag <tag>]` → `read` when the exact path is unknown. Search results are candidate summaries, not the full memory.
- Treat relevant memory as an input to the current decision. Reconcile it with the user's current request and the current source state; the current request and verified source state win conflicts. Correct stale or wrong notes when discovered.
- Decision recording is required whenever you make or discover a durable choice about behavior, architecture, data ownership, persistence, interfaces, UX, error handling, testing, tooling, or operational workflow. Record decisions when they are made, not only at the end of the task.
- A decision note should preserve: what was decided, why, important alternatives rejected, constraints or tradeoffs, affected paths or symbols, verification evidence, and any condition that would justify revisiting it.
- Also record reusable lessons from failed attempts, user corrections, surprising constraints, and successful workarounds. Distinguish verified facts from unresolved hypotheses; do not store speculative conclusions as decisions.
- Path choice: choose a short, meaningful slash-separated path such as `git/branch/move_changes`. Prefer one focused fact per leaf. Create tags freely when they improve rediscovery; existing untagged records are valid and should gain or change tags opportunistically when touched.
- Memory maintenance rule: records are maintained current knowledge, not an append-only history. Immediately before a mutation, run `{cli} read <path-or-id> --all` and compare the proposed fact with the current record and its supersession history.
- Mutation choice: use `{cli} add <path> <content> [--tags <a,b>] [--expires <ISO-8601>]` for a new independent fact; `{cli} update <path-or-id> [content] [--tags <a,b>]` to refine the same fact or retag an existing untagged record; `{cli} supersede <path-or-id> <content> [--path <new-path>] [--tags <a,b>]` when a correction or changed decision should explicitly replace the old record. Never create a second active record for the same path.
- Lifecycle choice: use expiry for genuinely temporary facts. Superseded and expired records are excluded from normal tree/search/read but remain available through `--all`. Use `{cli} delete <path-or-id>` only when a record must be removed rather than retained as supersession history.
- Legacy compatibility: `append`, `write`, and `compact` remain available for existing integrations and managed recent-conversation documents, but new durable memory should use record commands.
- Recent conversation keys: `recent_conversation_topics` and `recent_conversation`. Corvane app automatically records each user prompt as soon as it is submitted, then appends final responses, streaming response snapshots, and work progress when available. Check `recent_conversation_topics` before deciding whether the current request continues a recent conversation; the detailed transcript is one step deeper and should be read with `{cli} read recent_conversation` only when needed. Compare the current user message with the listed topics, decide whether it continues an existing topic or starts a new one, then record exactly one chosen topic with `{cli} recent-topic "<topic>"`; the CLI moves an existing topic to the top or stores a new one while dropping the oldest beyond four. Read `recent_conversation` only when the request says "just now", "earlier", "previous", "that message", "cancelled work", or when the current user message appears to continue one of the recent topics; this includes Korean references like "방금", "아까", "이전", and "취소". Do not write, rewrite, or delete these managed recent-conversation topics yourself. Recent conversation is evidence for interpreting the current request, not a new task by itself. When multiple topics plausibly match, prefer the newest topic that forms a coherent continuation with the current request. Do not switch to an older topic merely because a hint also fits it; use an older topic only when the user clearly points to it or the newer topics do not coherently fit. If older context leaves implementation intent ambiguous, ask whether to implement instead of continuing a past plan.{topics}
- Before the final response, perform a memory checkpoint: review the work for durable decisions or lessons not yet recorded, then add, update, supersede, retag, expire, or delete the smallest appropriate record. Skip writing only when nothing reusable was learned.
- Decision note format: `Decision: <what was chosen>`; `Reason: <why this option>`; `Alternatives: <important rejected options and why>`; `Scope: <affected behavior, paths, or symbols>`; `Evidence: <tests, source state, or observed result>`; `Revisit when: <optional condition>`.
- Keep each entry compact but complete enough that another agent can continue without repeating the investigation. Prefer several structured decision bullets over a transcript or chronological work log. Skip secrets and temporary chatter.)TEXT";

// Gives either empty text or a complete bullet with the topics below it. No project, a path that
// does not normalise, a failed read, no current record and a blank record all end in empty text,
// so the caller has no error to handle.
QString topicsBlock(const std::optional<QString>& projectPath) {
    if (!projectPath)
        return {};
    const auto path = normalizePath(recentConversationTopicsPath);
    if (!path)
        return {};
    // Only the records at the quoted path: a prompt's cost stays that of the one record however much
    // the memory holds.
    Selection quoted;
    quoted.paths = {*path};
    const auto document = read(ProjectLocation::of(*projectPath), quoted);
    if (!document)
        return {};
    // Status and expiry are checked here, so a superseded or expired topics record is not quoted.
    // The pointer leads into `document->records` and holds only as long as `document` does.
    const Record* record = currentRecordAtPath(document->records, *path, memoryNow());
    if (!record)
        return {};
    // Asks for the short form: a compacted record gives its compacted content, not the archived
    // full text, which keeps the prompt small.
    const QString value = record->displayText(false);
    // Trimming serves the test alone; the value itself is inserted untrimmed. Without the test, a
    // record of blanks would leave a heading with nothing under it.
    if (value.trimmed().isEmpty())
        return {};
    // The leading line break ends the template's bullet, so the heading becomes a bullet of its
    // own. None is added at the end, since the template has one after the mark.
    return QStringLiteral("\n- Current `recent_conversation_topics` values, newest first:\n") + value;
}

} // namespace

QString promptInstructions(const QString& cliCommand, const std::optional<QString>& projectPath) {
    static const QString text = QString::fromUtf8(instructionTemplate);
    static const QString cliMark = QStringLiteral("{cli}");
    static const QString topicsMark = QStringLiteral("{topics}");
    // With `tool` as the command, the prefix is `tool memory` and the template's `{cli} index`
    // comes out as `tool memory index`.
    const QString prefix = cliCommand + QStringLiteral(" memory");
    const QString topics = topicsBlock(projectPath);
    // One pass over the template, so that neither inserted text is itself searched for placeholders.
    QString result;
    qsizetype position = 0;
    // At the top of each round, everything in the template before `position` is already in
    // `result`, copied or replaced.
    while (position < text.size()) {
        const qsizetype nextCli = text.indexOf(cliMark, position);
        const qsizetype nextTopics = text.indexOf(topicsMark, position);
        qsizetype next = nextCli;
        // Takes the nearer mark, where -1 means none is left. With `{cli}` at 120 and `{topics}`
        // at 80 it is 80; with `{cli}` at -1 and `{topics}` at 80 also 80; with 120 and -1 it
        // stays 120.
        if (next < 0 || (nextTopics >= 0 && nextTopics < next))
            next = nextTopics;
        // No mark remains, so the rest of the template is copied as it is and the walk ends.
        if (next < 0) {
            result += QStringView(text).mid(position);
            break;
        }
        result += QStringView(text).mid(position, next - position);
        // The two marks differ in their second character and cannot start at the same place, so
        // the position alone tells which was found. `next` is not negative here, so an absent
        // `{cli}` cannot match.
        const bool isCli = next == nextCli;
        result += isCli ? prefix : topics;
        // Steps over the mark by its own length in the template, not by that of the inserted text:
        // a `{topics}` found at 80 continues at 88, a `{cli}` at 85.
        position = next + (isCli ? cliMark.size() : topicsMark.size());
    }
    return result;
}

} // namespace corvane::ProjectMemoryStore
