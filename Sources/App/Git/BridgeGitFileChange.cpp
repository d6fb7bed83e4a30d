/*
 * Splits a file's two-column git status into a staged and a working-tree change, and orders,
 * groups and identifies the results. The first status character speaks for the index and the
 * second for the working tree, with a space meaning no change on that side. A question mark
 * anywhere makes the file untracked, which overrides both columns. Both sides turn their letter
 * into a kind through the same lookup.
 */
#include "Git/BridgeGitFileChange.h"

#include "Git/GitSortOrder.h"

#include <QSet>

#include <algorithm>

namespace corvane {

namespace {

const QString untrackedMark = QStringLiteral("?");

int fileChangeRank(const BridgeGitFileChange& change) {
    if (change.status.contains(untrackedMark))
        return 2;
    return statusHasStagedSide(change.status) ? 0 : 1;
}

} // namespace

std::optional<BridgeGitScopedChange> BridgeGitFileChange::stagedSide() const {
    // Without the empty check, an empty status would pass the space test below and give a staged
    // change with no letter.
    if (status.isEmpty() || status.contains(untrackedMark))
        return std::nullopt;
    const QString letter = status.left(1);
    if (letter == QLatin1String(" "))
        return std::nullopt;
    return BridgeGitScopedChange{path, status, BridgeGitChangeScope::staged, letter,
                                 changeKindForStatusLetter(letter, BridgeGitChangeKind::modified)};
}

// A file can have both sides: "MM" gives one change here and one from stagedSide, with the same
// path and different scopes. For "M " only the staged one exists.
std::optional<BridgeGitScopedChange> BridgeGitFileChange::workingSide() const {
    if (status.contains(untrackedMark))
        return BridgeGitScopedChange{path, status, BridgeGitChangeScope::untracked, untrackedMark,
                                     BridgeGitChangeKind::untracked};
    // A status of one character has no working-tree column.
    if (status.size() < 2)
        return std::nullopt;
    const QString letter = status.mid(1, 1);
    if (letter == QLatin1String(" "))
        return std::nullopt;
    return BridgeGitScopedChange{path, status, BridgeGitChangeScope::workingTree, letter,
                                 changeKindForStatusLetter(letter, BridgeGitChangeKind::modified)};
}

QJsonObject BridgeGitFileChange::toJson() const {
    QJsonObject object{{QStringLiteral("path"), path}, {QStringLiteral("status"), status}};
    if (preferredDiffScope)
        object.insert(QStringLiteral("preferredDiffScope"), toString(*preferredDiffScope));
    return object;
}

// Uses the status letter where BridgeGitChangeID uses the kind, as in "staged:M:src/a.cpp". The
// path comes last, so colons inside it cannot blur the first two parts.
QString BridgeGitScopedChange::id() const {
    return toString(scope) + QLatin1Char(':') + code + QLatin1Char(':') + path;
}

QJsonObject BridgeGitScopedChange::toJson() const {
    return QJsonObject{{QStringLiteral("path"), path},
                       {QStringLiteral("rawStatus"), rawStatus},
                       {QStringLiteral("scope"), toString(scope)},
                       {QStringLiteral("code"), code},
                       {QStringLiteral("kind"), toString(kind)}};
}

// Covers the three fields that changeIDOf fills. Values that compare equal must hash alike, so a
// field may be hashed only if equality looks at it too.
size_t qHash(const BridgeGitChangeID& value, size_t seed) {
    return qHashMulti(seed, toString(value.scope), value.path, toString(value.kind));
}

BridgeGitChangeID changeIDOf(const BridgeGitScopedChange& change) {
    return BridgeGitChangeID{change.scope, change.path, change.kind};
}

// "M" has no row and gets its kind from the fallback, as does any other letter not listed; both
// callers pass modified.
BridgeGitChangeKind changeKindForStatusLetter(const QString& letter, BridgeGitChangeKind fallback) {
    static const std::pair<const char*, BridgeGitChangeKind> table[] = {
        {"A", BridgeGitChangeKind::added},      {"D", BridgeGitChangeKind::deleted},
        {"R", BridgeGitChangeKind::renamed},    {"C", BridgeGitChangeKind::copied},
        {"U", BridgeGitChangeKind::conflicted}, {"?", BridgeGitChangeKind::untracked},
    };
    for (const auto& [text, kind] : table)
        if (letter == QLatin1String(text))
            return kind;
    return fallback;
}

// Makes one pass over the changes per kind, so groups follow the order of the kinds and not of the
// input: a deleted change followed by a modified one gives the modified group first. Kinds without
// changes get no group.
QList<BridgeGitChangeGroup> groupChangesByKind(const QList<BridgeGitScopedChange>& changes) {
    QList<BridgeGitChangeGroup> groups;
    for (const BridgeGitChangeKind kind : allBridgeGitChangeKinds()) {
        QList<BridgeGitScopedChange> ofKind;
        std::copy_if(changes.cbegin(), changes.cend(), std::back_inserter(ofKind),
                     [kind](const BridgeGitScopedChange& change) { return change.kind == kind; });
        if (ofKind.isEmpty())
            continue;
        sortByLocalizedStandardOrder(ofKind, [](const BridgeGitScopedChange& change) { return change.path; });
        groups.append(BridgeGitChangeGroup{kind, std::move(ofKind)});
    }
    return groups;
}

bool statusHasStagedSide(const QString& status) {
    const QChar first = status.isEmpty() ? QLatin1Char(' ') : status.front();
    return first != QLatin1Char(' ') && first != QLatin1Char('?');
}

// Paths are compared only within a rank. Equal paths give false both ways, as a sort's ordering
// needs.
bool fileChangeOrder(const BridgeGitFileChange& a, const BridgeGitFileChange& b) {
    const int rankA = fileChangeRank(a);
    const int rankB = fileChangeRank(b);
    if (rankA != rankB)
        return rankA < rankB;
    return localizedStandardCompare(a.path, b.path) < 0;
}

// Keeps the first occurrence of each path in input order; the set only answers whether a path was
// met. A file changed on both sides is thus listed once.
QStringList uniqueChangePaths(const QList<BridgeGitScopedChange>& changes) {
    QStringList paths;
    QSet<QString> seen;
    for (const auto& change : changes)
        if (!seen.contains(change.path)) {
            seen.insert(change.path);
            paths.append(change.path);
        }
    return paths;
}

} // namespace corvane
