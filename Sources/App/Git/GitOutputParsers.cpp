/*
 * Turns text printed by git into lists of typed records. A reader typically cuts the output into
 * pieces, cuts a piece into fields, and checks that enough of them are there before it builds a
 * record, so a malformed piece costs only itself. Readers of a single piece return an empty value
 * for a bad one and leave the loop to their list counterpart. What must be remembered from piece
 * to piece, such as the checkouts already listed, lives in locals of the list reader. Removing the
 * stash is a separate step on a finished log.
 */
#include "Git/GitOutputParsers.h"

#include "Git/GitRemoteRedaction.h"
#include "Git/GitSortOrder.h"
#include "Git/GitText.h"

#include <algorithm>

namespace corvane {

namespace {

// Log, stash and checkout records are parted at 0x1E and their fields at 0x1F; branch and tag
// lines part their fields with NUL. Spaces, commas or colons inside a subject therefore cannot
// shift the fields.
constexpr QChar unitSeparator{0x1F};
constexpr QChar recordSeparator{0x1E};
constexpr QChar nul{0x00};
constexpr QChar lineFeed{0x0A};

const QString headsPrefix = QStringLiteral("refs/heads/");
const QString remotesPrefix = QStringLiteral("refs/remotes/");
const QString tagsPrefix = QStringLiteral("refs/tags/");

// Settles the full name first and derives kind and short name from it, so different spellings of
// one ref end up equal: "main" becomes "refs/heads/main" and "remotes/origin/main" becomes
// "refs/remotes/origin/main". A full name outside the three known prefixes, such as "refs/stash",
// keeps that full name as its short name and the kind other.
BridgeGitRef makeRef(const QString& candidate, const QString& commitID) {
    QString fullName;
    if (candidate == QLatin1String("HEAD") || candidate.startsWith(QLatin1String("refs/")))
        fullName = candidate;
    else if (candidate.startsWith(QLatin1String("remotes/")))
        fullName = QStringLiteral("refs/") + candidate;
    else
        fullName = headsPrefix + candidate;

    BridgeGitRef ref{fullName, fullName, BridgeGitRefKind::other, commitID};
    if (fullName == QLatin1String("HEAD")) {
        ref.kind = BridgeGitRefKind::head;
    } else if (fullName.startsWith(headsPrefix)) {
        ref.name = fullName.mid(headsPrefix.size());
        ref.kind = BridgeGitRefKind::localBranch;
    } else if (fullName.startsWith(remotesPrefix)) {
        ref.name = fullName.mid(remotesPrefix.size());
        ref.kind = BridgeGitRefKind::remoteBranch;
    } else if (fullName.startsWith(tagsPrefix)) {
        ref.name = fullName.mid(tagsPrefix.size());
        ref.kind = BridgeGitRefKind::tag;
    }
    return ref;
}

// Strips whitespace and parentheses from both ends, so "(fetch)" gives "fetch". Marks inside the
// text stay, and a text made of marks alone gives an empty one because the two ends never cross.
QString trimmedOfRoleMarks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto isMark = [](QChar c) { return c.isSpace() || c == QLatin1Char('(') || c == QLatin1Char(')'); };
    while (start < end && isMark(text[start]))
        ++start;
    while (end > start && isMark(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QList<BridgeGitBranch> parseBranches(const QString& output, BridgeGitBranchKind kind,
                                     const QString& currentBranch) {
    QList<BridgeGitBranch> branches;
    for (const QString& line : output.split(lineFeed, Qt::SkipEmptyParts)) {
        // Empty fields must be kept here: a current branch without an upstream has an empty second
        // field, and dropping it would move the "*" from index 2 to index 1.
        const QStringList fields = line.split(nul);
        const QString name = fields[0].trimmed();
        if (name.isEmpty())
            continue;
        if (kind == BridgeGitBranchKind::remote && name.endsWith(QLatin1String("/HEAD")))
            continue;
        const QString upstream = fields.size() >= 2 ? fields[1].trimmed() : QString();
        const bool markedCurrent = fields.size() >= 3 && fields[2].trimmed() == QLatin1String("*");
        // Either sign is enough: the "*" in the line or a match with the name passed in.
        const bool isCurrent = kind == BridgeGitBranchKind::local && (markedCurrent || name == currentBranch);
        branches.append(BridgeGitBranch{
            name, kind, upstream.isEmpty() ? std::nullopt : std::optional(upstream), isCurrent});
    }
    sortByLocalizedStandardOrder(branches, [](const BridgeGitBranch& branch) { return branch.name; });
    return branches;
}

QList<BridgeGitRef> parseDecorations(const QString& decorations, const QString& commitID) {
    QList<BridgeGitRef> refs;
    for (const QString& token : decorations.split(QLatin1Char(','), Qt::SkipEmptyParts))
        refs.append(parseDecorationToken(token, commitID));
    return refs;
}

QList<BridgeGitRef> parseDecorationToken(const QString& token, const QString& commitID) {
    const QString t = token.trimmed();
    if (t.isEmpty())
        return {};
    QStringList candidates;
    static const QString arrow = QStringLiteral(" -> ");
    static const QString tagMark = QStringLiteral("tag: ");
    // "HEAD -> refs/heads/main" has its arrow at 4, so the left part is "HEAD" and the right part
    // starts at 4 + 4 = 8. Both refs get the same commit.
    if (const qsizetype at = t.indexOf(arrow); at >= 0) {
        candidates << t.left(at) << t.mid(at + arrow.size());
    } else if (t.startsWith(tagMark)) {
        const QString name = t.mid(tagMark.size());
        // The tag mark has to be turned into a full name here, since makeRef would take a bare
        // "v1" for a local branch.
        candidates << (name.startsWith(QLatin1String("refs/")) ? name : tagsPrefix + name);
    } else {
        candidates << t;
    }
    QList<BridgeGitRef> refs;
    for (const QString& candidate : candidates)
        refs.append(makeRef(candidate, commitID));
    return refs;
}

BridgeGitCommitLog parseCommitLog(const QString& output) {
    BridgeGitCommitLog log;
    QSet<QString> seenRefs;
    for (const QString& piece : output.split(recordSeparator, Qt::SkipEmptyParts)) {
        const QStringList fields = trimmedOfNewlines(piece).split(unitSeparator);
        // Indexes 0 to 8 are read below, so a record needs nine fields; one without an id is
        // dropped as well, since refs and edges hang on it.
        if (fields.size() < 9 || fields[0].isEmpty())
            continue;
        const QString& id = fields[0];
        const QStringList parents = splitAtWhitespace(fields[2]);
        const QList<BridgeGitRef> refs = parseDecorations(fields[3], id);
        QStringList refNames;
        for (const BridgeGitRef& ref : refs) {
            // The seen set covers the whole log, while the names below are collected per commit: a
            // ref met again is not listed twice in the log but still labels its commit. HEAD goes
            // into the log's refs, yet never into a commit's names.
            if (!seenRefs.contains(ref.fullName)) {
                seenRefs.insert(ref.fullName);
                log.refs.append(ref);
            }
            if (ref.kind != BridgeGitRefKind::head)
                refNames.append(ref.name);
        }
        // One edge for each parent, so a merge of two parents adds two. The parent may lie beyond
        // the end of the log and have no commit record.
        for (const QString& parent : parents)
            log.graphEdges.append(BridgeGitGraphEdge{parent, id});
        log.commits.append(BridgeGitCommit{id, fields[1], parents, refNames, fields[4], fields[5],
                                           parseGitTime(fields[6]), fields[7], fields[8]});
    }
    sortByLocalizedStandardOrder(log.refs, [](const BridgeGitRef& ref) { return ref.fullName; });
    return log;
}

BridgeGitCommitLog withoutStashCommits(BridgeGitCommitLog log) {
    static const QString stashRef = QStringLiteral("refs/stash");
    const auto stash = std::find_if(log.refs.cbegin(), log.refs.cend(),
                                    [](const BridgeGitRef& ref) { return ref.fullName == stashRef; });
    // Without a stash ref the log goes back unchanged; if the ref is there but its commit is not
    // in the log, only the ref is removed.
    if (stash == log.refs.cend())
        return log;
    // The id is copied before the erase, which invalidates the iterator. The stash ref must also
    // be gone before the remaining refs are walked below, or it would protect its own tip from
    // removal.
    const QString tipID = stash->commitID;
    log.refs.erase(stash);
    const auto tip = std::find_if(log.commits.cbegin(), log.commits.cend(),
                                  [&](const BridgeGitCommit& commit) { return commit.id == tipID; });
    if (tip == log.commits.cend())
        return log;
    QSet<QString> own{tipID};
    // Starts at 1 because the first parent is the commit the stash was made on, which belongs to
    // the history. A tip with parents A, B and C marks itself, B and C.
    for (qsizetype index = 1; index < tip->parentIDs.size(); ++index)
        own.insert(tip->parentIDs[index]);
    // A commit a ref names, or one the kept history descends from, is the history's too.
    for (const BridgeGitRef& ref : std::as_const(log.refs))
        own.remove(ref.commitID);
    // One pass is enough because the log lists children before their parents: when a commit is
    // reached, its children have already decided whether it stays. A commit still marked does not
    // protect its parents, so the tip cannot save B or C.
    for (const BridgeGitCommit& commit : std::as_const(log.commits))
        if (!own.contains(commit.id))
            for (const QString& parent : commit.parentIDs)
                own.remove(parent);
    log.commits.removeIf([&](const BridgeGitCommit& commit) { return own.contains(commit.id); });
    // An edge goes when either end is removed, so the graph never points at a commit dropped here.
    log.graphEdges.removeIf([&](const BridgeGitGraphEdge& edge) {
        return own.contains(edge.childID) || own.contains(edge.parentID);
    });
    return log;
}

QList<BridgeGitRemote> parseRemotes(const QString& output) {
    QMap<QString, BridgeGitRemote> byName;
    for (const QString& line : output.split(lineFeed, Qt::SkipEmptyParts)) {
        const QStringList pieces = splitAtWhitespace(line);
        if (pieces.size() < 3)
            continue;
        const QString name = pieces[0].trimmed();
        const QString url = pieces[1].trimmed();
        if (name.isEmpty() || url.isEmpty())
            continue;
        const QString role = trimmedOfRoleMarks(pieces[2]);
        // The lookup creates the remote on its first line and finds it again on the next, which is
        // how the fetch and push lines of one name merge into one record.
        BridgeGitRemote& remote = byName[name];
        remote.name = name;
        if (role == QLatin1String("fetch"))
            remote.fetchURL = redactRemoteCredentials(url);
        else if (role == QLatin1String("push"))
            remote.pushURL = redactRemoteCredentials(url);
    }
    QList<BridgeGitRemote> remotes = byName.values();
    sortByLocalizedStandardOrder(remotes, [](const BridgeGitRemote& remote) { return remote.name; });
    return remotes;
}

QList<BridgeGitFileChange> parseStatusEntries(const QString& output) {
    QList<BridgeGitFileChange> changes;
    const QStringList entries = output.split(nul, Qt::SkipEmptyParts);
    qsizetype index = 0;
    while (index < entries.size()) {
        const QString& entry = entries[index];
        // Two status characters, a separator and at least one character of path make four, so a
        // shorter entry cannot be a change.
        if (entry.size() < 4) {
            ++index;
            continue;
        }
        const QString status = entry.left(2);
        const QString path = entry.mid(3);
        changes.append(BridgeGitFileChange{path, status, std::nullopt});
        // A rename or copy is followed by its source path as an entry of its own. For "R  new.txt"
        // then "old.txt" the index moves by 2; moving by 1 would read "old.txt" as a status and a
        // path. If the source is absent at the end, the index merely passes the size and the loop
        // stops.
        const bool hasSource = status.contains(QLatin1Char('R')) || status.contains(QLatin1Char('C'));
        index += hasSource ? 2 : 1;
    }
    // Stable, so two changes with the same path keep the order git gave them. The order is by
    // character code, not by locale as in the other lists.
    std::stable_sort(
        changes.begin(), changes.end(),
        [](const BridgeGitFileChange& a, const BridgeGitFileChange& b) { return a.path < b.path; });
    return changes;
}

QStringList nonEmptyLines(const QString& output) {
    QStringList lines;
    for (const QString& piece : output.split(lineFeed, Qt::SkipEmptyParts)) {
        const QString line = piece.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

QList<BridgeGitStashEntry> parseStashList(const QString& output) {
    QList<BridgeGitStashEntry> entries;
    const QStringList records = output.split(recordSeparator, Qt::SkipEmptyParts);
    // The position is passed on before the record is checked, so a rejected record still uses up
    // its number.
    for (qsizetype i = 0; i < records.size(); ++i)
        if (auto entry = parseStashRecord(records[i], i))
            entries.append(std::move(*entry));
    return entries;
}

std::optional<BridgeGitStashEntry> parseStashRecord(const QString& record, qint64 index) {
    const QStringList fields = trimmedOfNewlines(record).split(unitSeparator);
    if (fields.size() < 3)
        return std::nullopt;
    // The record holds the time before the subject, so fields 1 and 2 are not used in the order
    // they arrive. Branch and message are both cut from the subject.
    return BridgeGitStashEntry{index,
                               QStringLiteral("stash@{%1}").arg(index),
                               fields[0],
                               stashSubjectBranch(fields[2]),
                               stashSubjectMessage(fields[2]),
                               parseGitTime(fields[1]),
                               std::nullopt};
}

std::optional<QString> stashSubjectBranch(const QString& subject) {
    const QString t = subject.trimmed();
    QString rest;
    // The offsets 7 and 3 are the lengths of the two prefixes. "WIP on " is tested with its
    // trailing space, so a subject that ends right after "on" has lost it to trimming and gives no
    // branch.
    if (t.startsWith(QLatin1String("WIP on ")))
        rest = t.mid(7);
    else if (t.startsWith(QLatin1String("On ")))
        rest = t.mid(3);
    else
        return std::nullopt;
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    if (rest.isEmpty() || colon < 0)
        return std::nullopt;
    const QString branch = rest.left(colon).trimmed();
    if (branch.isEmpty())
        return std::nullopt;
    return branch;
}

// Only the first colon cuts, so "On main: fix: typo" gives "fix: typo", while "On main:" has
// nothing after it and comes back whole.
QString stashSubjectMessage(const QString& subject) {
    const QString t = subject.trimmed();
    const qsizetype colon = t.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return t;
    const QString after = t.mid(colon + 1).trimmed();
    return after.isEmpty() ? t : after;
}

QList<BridgeGitRecentLocation> parseRecentCheckouts(const QString& output,
                                                    const QList<BridgeGitBranch>& branches) {
    QHash<QString, BridgeGitBranch> byName;
    for (const BridgeGitBranch& branch : branches)
        if (!byName.contains(branch.name))
            byName.insert(branch.name, branch);
    QSet<QString> taken;
    static const QString prefix = QStringLiteral("checkout: moving from ");
    QList<BridgeGitRecentLocation> locations;
    for (const QString& record : output.split(recordSeparator, Qt::SkipEmptyParts))
        if (auto location = parseRecentCheckoutRecord(record, prefix, taken, byName))
            locations.append(std::move(*location));
    return locations;
}

std::optional<BridgeGitRecentLocation>
parseRecentCheckoutRecord(const QString& record, const QString& prefix, QSet<QString>& taken,
                          const QHash<QString, BridgeGitBranch>& byName) {
    const QStringList fields = trimmedOfNewlines(record).split(unitSeparator);
    if (fields.size() < 2 || fields[0].isEmpty())
        return std::nullopt;
    const QString& hash = fields[0];
    const QString& subject = fields[1];
    if (!subject.startsWith(prefix))
        return std::nullopt;
    static const QString to = QStringLiteral(" to ");
    // The last " to " is taken, so whatever the name of the place left behind contains, the target
    // is what follows: "moving from main to topic" gives "topic".
    const qsizetype at = subject.lastIndexOf(to);
    if (at < 0)
        return std::nullopt;
    const QString target = subject.mid(at + to.size()).trimmed();
    if (target.isEmpty())
        return std::nullopt;

    // A branch is keyed by kind and name, so returning to it at another commit counts as a repeat.
    // Any other target is keyed by hash, so two names for one commit count once. The first record
    // to claim a key is the one listed.
    QString key;
    BridgeGitRecentLocation location{target, hash, BridgeGitRecentLocationKind::commit, false};
    if (const auto branch = byName.constFind(target); branch != byName.cend()) {
        key = toString(branch->kind) + QLatin1Char(':') + branch->name;
        location.kind = branch->kind == BridgeGitBranchKind::local
                            ? BridgeGitRecentLocationKind::localBranch
                            : BridgeGitRecentLocationKind::remoteBranch;
        location.isCurrent = branch->isCurrent;
    } else {
        key = QStringLiteral("commit:") + hash;
    }
    if (taken.contains(key))
        return std::nullopt;
    taken.insert(key);
    return location;
}

QList<BridgeGitTag> parseTags(const QString& output) {
    QList<BridgeGitTag> tags;
    for (const QString& line : output.split(lineFeed, Qt::SkipEmptyParts))
        if (auto tag = parseTagLine(line))
            tags.append(std::move(*tag));
    sortByLocalizedStandardOrder(tags, [](const BridgeGitTag& tag) { return tag.name; });
    return tags;
}

std::optional<BridgeGitTag> parseTagLine(const QString& line) {
    const QStringList fields = line.split(nul);
    if (fields.size() < 5)
        return std::nullopt;
    const QString name = fields[0].trimmed();
    if (name.isEmpty())
        return std::nullopt;
    const QString objectID = fields[1].trimmed();
    const QString peeled = fields[2].trimmed();
    // An annotated tag is an object of its own, and the third field holds the id of what it points
    // to. A lightweight tag leaves that field empty and its own id is already the commit's.
    const QString commitID = peeled.isEmpty() ? objectID : peeled;
    if (commitID.isEmpty())
        return std::nullopt;
    const QString message = fields[3].trimmed();
    return BridgeGitTag{name, objectID, commitID, message.isEmpty() ? std::nullopt : std::optional(message),
                        parseGitTime(fields[4])};
}

} // namespace corvane
