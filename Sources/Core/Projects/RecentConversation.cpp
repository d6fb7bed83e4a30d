/*
 * Keeps the recent prompts and replies of a project as one text record in its memory, newest
 * exchange first. Each exchange has a dated heading, a User section, an Assistant section and any
 * progress sections after it. The recording functions trim, shorten and escape incoming text, then
 * hand an edit to rewriteTranscript, which loads the record, applies the edit and stores it in one
 * update. A prompt has to be recorded before its replies and progress, which are dropped when
 * their exchange is not found.
 */
#include "Projects/RecentConversation.h"

#include "Projects/GraphemeIndex.h"
#include "Projects/MemoryDates.h"
#include "Projects/ProjectMemoryStore.h"

#include <QRegularExpression>

namespace corvane::ProjectMemoryStore {

namespace {

const QString exchangeSeparator = QStringLiteral("\n\n---\n\n");
const QString assistantRole = QStringLiteral("Assistant");

// Matches an empty line and then a line holding only a capitalised role, an optional part in
// parentheses and a colon, such as "Tool (build):". A line like "Note: done" is no heading, since
// text follows the colon.
const QRegularExpression& sectionHeading() {
    static const QRegularExpression heading(QStringLiteral("\n\n[A-Z][A-Za-z ]*(?: \\([^)]+\\))?:\n"));
    return heading;
}

// A line of a text that, after an empty line, would read as the separator or a section heading, with the
// backslashes an earlier escape put in front (so that escaping stays reversible).
const QRegularExpression& layoutLine() {
    static const QRegularExpression line(QStringLiteral("^\\\\*(?:---|[A-Z][A-Za-z ]*(?: \\([^)]+\\))?:)$"));
    return line;
}

const QString exchangeNamePrefix = QStringLiteral(" (run ");

QString headingLine(const QString& exchange) {
    const qsizetype end = exchange.indexOf(QLatin1Char('\n'));
    return end < 0 ? exchange : exchange.left(end);
}

// When the exchange's prompt was submitted, from its heading; nothing for a heading of another form.
std::optional<QDateTime> submittedAtOf(const QString& exchange) {
    const QString heading = headingLine(exchange);
    if (!heading.startsWith(QStringLiteral("## ")))
        return std::nullopt;
    // Only the text between "## " and the next space is parsed, so a run name after the date does
    // not disturb it.
    return parseMemoryISODate(heading.mid(3).section(QLatin1Char(' '), 0, 0));
}

// The exchange `name` names, else the newest for no name; -1 when there is none.
qsizetype exchangeNamed(const QStringList& exchanges, const QString& name) {
    // Index 0 is the newest, because recordRecentConversationPrompt inserts in that order.
    if (name.isEmpty())
        return exchanges.isEmpty() ? -1 : 0;
    for (qsizetype i = 0; i < exchanges.size(); ++i)
        if (recentConversationExchangeName(exchanges[i]) == name)
            return i;
    return -1;
}

// The note that stands for the sections an exchange dropped; its count grows as more go.
const QString omittedRole = QStringLiteral("Progress");
const QString omittedPrefix = QStringLiteral("...(Corvane omitted ");
const QString omittedSuffix = QStringLiteral(" earlier sections)");

// For a count of 3 the body reads "...(Corvane omitted 3 earlier sections)".
// boundRecentConversationSections parses this exact wording to recover the count, so both must
// change together.
QString omittedNote(qsizetype count) {
    return QStringLiteral("\n\n") + omittedRole + QStringLiteral(":\n") + omittedPrefix +
           QString::number(count) + omittedSuffix;
}

// Rewrites the transcript inside one read-modify-write, so that a change another process made since
// our last look is built upon rather than overwritten. Only the transcript's records are read and
// written, so a prompt costs the same in a small memory and a large one.
MemoryResult<void>
rewriteTranscript(const QString& projectPath,
                  const std::function<std::optional<QStringList>(std::optional<QString>)>& edit) {
    const auto path = normalizePath(recentConversationPath);
    if (!path)
        return std::unexpected(path.error());
    Selection transcript;
    transcript.paths = {*path};
    return update(ProjectLocation::of(projectPath), transcript,
                  [&](Document& document) -> MemoryResult<void> {
                      const Record* current = currentRecordAtPath(document.records, *path, memoryNow());
                      std::optional<QString> old;
                      // `old` stays empty when there is no current record, which lets an edit tell
                      // a missing transcript from an empty one.
                      if (current)
                          old = current->displayText(false);
                      auto exchanges = edit(old);
                      // An edit that gives nothing leaves the document as it was, and the update
                      // still succeeds.
                      if (!exchanges)
                          return {};
                      // The cut falls at the end of the list, where the oldest exchanges stand.
                      if (exchanges->size() > recentConversationExchangeLimit)
                          exchanges->resize(recentConversationExchangeLimit);
                      writeRecord(document, *path, exchanges->join(exchangeSeparator));
                      return {};
                  });
}

} // namespace

// Counts graphemes, so a cut never splits a visible character. The 160 held back leave room for
// the note: with a limit of 1000, a text of 1500 keeps 840 and reports 660 omitted. A limit of 160
// or less keeps nothing of a longer text but the note.
QString truncateRecentConversationText(const QString& text, int limit) {
    const GraphemeIndex characters(text);
    if (characters.count() <= limit)
        return text;
    const qsizetype kept = std::max(0, limit - 160);
    const qsizetype omitted = characters.count() - kept;
    return characters.left(kept) + QStringLiteral("\n\n...(truncated by Corvane: ") +
           QString::number(omitted) + QStringLiteral(" characters omitted)");
}

// Puts one backslash before each line that would read as layout after an empty line: "---" becomes
// "\---", and a line that already was "\---" becomes "\\---". The first line is left alone, as it
// follows a section heading directly and not an empty line.
QString escapeRecentConversationText(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (lines[i - 1].isEmpty() && layoutLine().match(lines[i]).hasMatch())
            lines[i].prepend(QLatin1Char('\\'));
    return lines.join(QLatin1Char('\n'));
}

// Takes one backslash off exactly the lines the escape would have given one, so "\\---" returns to
// "\---". A backslash on any other line belongs to the text and stays.
QString unescapeRecentConversationText(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (lines[i - 1].isEmpty() && lines[i].startsWith(QLatin1Char('\\')) &&
            layoutLine().match(lines[i]).hasMatch())
            lines[i].remove(0, 1);
    return lines.join(QLatin1Char('\n'));
}

// The placeholder reply matters beyond its wording: its Assistant heading is what the first reply
// replaces and what boundRecentConversationSections looks for.
QString recentConversationExchange(const QString& prompt, const QDateTime& submittedAt,
                                   const QString& exchange) {
    const QString name = exchange.isEmpty() ? QString() : exchangeNamePrefix + exchange + QLatin1Char(')');
    return QStringLiteral("## ") + memoryDateText(submittedAt) + name + QStringLiteral("\n\nUser:\n") +
           escapeRecentConversationText(
               truncateRecentConversationText(prompt, recentConversationPromptLimit)) +
           QStringLiteral("\n\nAssistant:\n(no response recorded yet)");
}

// Reads back the name recentConversationExchange wrote: a heading ending in " (run a7)" gives
// "a7". The result is empty for a heading without a name.
QString recentConversationExchangeName(const QString& exchange) {
    const QString heading = headingLine(exchange);
    if (!heading.startsWith(QStringLiteral("## ")) || !heading.endsWith(QLatin1Char(')')))
        return {};
    const qsizetype start = heading.lastIndexOf(exchangeNamePrefix);
    if (start < 0)
        return {};
    const qsizetype nameStart = start + exchangeNamePrefix.size();
    return heading.mid(nameStart, heading.size() - 1 - nameStart);
}

// Splitting on the separator is reliable only because stored texts are escaped. Empty pieces are
// dropped, so an empty transcript gives an empty list.
QStringList splitRecentConversation(const QString& transcript) {
    QStringList exchanges;
    for (const QString& piece : transcript.split(exchangeSeparator)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            exchanges.append(trimmed);
    }
    return exchanges;
}

// Replaces the body of the first section with this role, up to the next heading or the end, so
// progress sections after a reply survive a new reply. A missing section is appended. `content`
// must already be escaped, or its own lines could end the section early next time.
QString replaceRecentConversationSection(const QString& role, const QString& content,
                                         const QString& exchange) {
    const QString heading = QStringLiteral("\n\n") + role + QStringLiteral(":\n");
    const qsizetype start = exchange.indexOf(heading);
    if (start < 0)
        return exchange + heading + content;
    const qsizetype bodyStart = start + heading.size();
    const auto match = sectionHeading().match(exchange, bodyStart);
    const qsizetype bodyEnd = match.hasMatch() ? match.capturedStart() : exchange.size();
    return exchange.left(bodyStart) + content + exchange.mid(bodyEnd);
}

MemoryResult<void> recordRecentConversationPrompt(const QString& prompt, const QString& projectPath,
                                                  const QDateTime& submittedAt, const QString& name) {
    const QString trimmed = prompt.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QString exchange = recentConversationExchange(trimmed, submittedAt, name);
    return rewriteTranscript(projectPath, [&](std::optional<QString> old) -> std::optional<QStringList> {
        QStringList exchanges = old ? splitRecentConversation(*old) : QStringList();
        // Recording the same named exchange twice changes nothing. Unnamed prompts are not
        // compared.
        if (!name.isEmpty() && exchangeNamed(exchanges, name) >= 0)
            return std::nullopt;
        // Steps past the exchanges submitted later than this one. With 10:05 and 10:00 stored, a
        // prompt from 10:02 lands between them; at an equal time the new one goes in front. A
        // heading without a readable date ends the walk. In a full transcript, a prompt older than
        // all the others lands last and is cut again by rewriteTranscript.
        qsizetype at = 0;
        while (at < exchanges.size()) {
            const auto other = submittedAtOf(exchanges[at]);
            if (!other || *other <= submittedAt)
                break;
            ++at;
        }
        exchanges.insert(at, exchange);
        return exchanges;
    });
}

MemoryResult<void> recordRecentConversationResponse(const QString& role, const QString& text, int limit,
                                                    const QString& projectPath, const QString& name) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    // Shortening comes before escaping, since a cut can create a layout line: "---x" after an
    // empty line may be cut to "---", which then still gets its backslash. The added backslashes
    // also do not count against the limit.
    const QString content = escapeRecentConversationText(truncateRecentConversationText(trimmed, limit));
    return rewriteTranscript(projectPath, [&](std::optional<QString> old) -> std::optional<QStringList> {
        if (!old)
            return std::nullopt; // a reply never creates the transcript
        QStringList exchanges = splitRecentConversation(*old);
        const qsizetype at = exchangeNamed(exchanges, name);
        if (at < 0)
            return std::nullopt;
        QString& exchange = exchanges[at];
        // A reply overwrites the earlier one, while other roles add up and so have to be bounded.
        if (role == assistantRole)
            exchange = replaceRecentConversationSection(assistantRole, content, exchange);
        else
            exchange = boundRecentConversationSections(exchange + QStringLiteral("\n\n") + role +
                                                       QStringLiteral(":\n") + content);
        return exchanges;
    });
}

RecentConversationSection recentConversationSection(const QString& role, const QString& text, int limit) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    return {role, escapeRecentConversationText(truncateRecentConversationText(trimmed, limit))};
}

QString recentConversationSectionText(const RecentConversationSection& section) {
    if (section.text.isEmpty())
        return {};
    return QStringLiteral("\n\n") + section.role + QStringLiteral(":\n") + section.text;
}

// Drops the oldest sections after the reply until the rest fits recentConversationSectionsLimit,
// and puts one note with the total in their place. `omitted` brings in sections the caller has
// already dropped. The limit is measured in QString units, not in graphemes as the text limits
// are.
QString boundRecentConversationSections(const QString& exchange, qsizetype omitted) {
    // The sections start at the first heading after the reply's; without a reply section nothing is
    // bounded, as nothing of this layout is known.
    const QString replyHeading = QStringLiteral("\n\n") + assistantRole + QStringLiteral(":\n");
    const qsizetype reply = exchange.indexOf(replyHeading);
    if (reply < 0)
        return exchange;
    QList<qsizetype> starts;
    auto matches = sectionHeading().globalMatch(exchange, reply + replyHeading.size());
    while (matches.hasNext())
        starts.append(matches.next().capturedStart());
    if (starts.isEmpty())
        return exchange;
    const qsizetype sectionsStart = starts.first();
    // A note left by an earlier bound is counted, not kept as a section.
    qsizetype first = 0;
    const QString noteHeading = QStringLiteral("\n\n") + omittedRole + QStringLiteral(":\n") + omittedPrefix;
    if (exchange.mid(sectionsStart, noteHeading.size()) == noteHeading) {
        const qsizetype end = starts.size() > 1 ? starts[1] : exchange.size();
        const QString count = exchange.mid(sectionsStart + noteHeading.size(),
                                           end - sectionsStart - noteHeading.size() - omittedSuffix.size());
        bool ok = false;
        const qsizetype earlier = count.toLongLong(&ok);
        // The section counts as a note only when a number stands between the exact prefix and
        // suffix; otherwise it is kept like any other. A note of 3 with one more section dropped
        // now becomes a note of 4.
        if (ok && exchange.mid(end - omittedSuffix.size(), omittedSuffix.size()) == omittedSuffix) {
            omitted += earlier;
            first = 1;
        }
    }
    // The size compared is that of everything from `keepFrom` to the end. Were the limit 600,
    // sections of 400, 300 and 200 would lose the first, as 900 is too long and 500 fits. The last
    // section stays even when it alone exceeds the limit.
    qsizetype keepFrom = first;
    while (keepFrom < starts.size() - 1 &&
           exchange.size() - starts[keepFrom] > recentConversationSectionsLimit)
        ++keepFrom;
    omitted += keepFrom - first;
    if (omitted == 0)
        return exchange;
    // `keepFrom` equals the number of sections when an earlier note was the only one; then just
    // the renewed note follows the reply.
    const QString kept = keepFrom < starts.size() ? exchange.mid(starts[keepFrom]) : QString();
    return exchange.left(sectionsStart) + omittedNote(omitted) + kept;
}

MemoryResult<void> recordRecentConversationSections(const QList<RecentConversationSection>& sections,
                                                    qsizetype omitted, const QString& projectPath,
                                                    const QString& name) {
    QString added;
    // The sections are joined first and bounded once, in a single write. Their texts are inserted
    // as they are, so they must come escaped, as recentConversationSection makes them.
    for (const RecentConversationSection& section : sections)
        added += recentConversationSectionText(section);
    // A count alone is reason enough to go on, since it can raise the number in the note without
    // any new text.
    if (added.isEmpty() && omitted == 0)
        return {};
    return rewriteTranscript(projectPath, [&](std::optional<QString> old) -> std::optional<QStringList> {
        if (!old)
            return std::nullopt; // progress never creates the transcript
        QStringList exchanges = splitRecentConversation(*old);
        const qsizetype at = exchangeNamed(exchanges, name);
        if (at < 0)
            return std::nullopt;
        exchanges[at] = boundRecentConversationSections(exchanges[at] + added, omitted);
        return exchanges;
    });
}

} // namespace corvane::ProjectMemoryStore
