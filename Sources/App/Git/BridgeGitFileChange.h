#pragma once

#include "Git/BridgeGitEnums.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

struct BridgeGitScopedChange;

// One changed path of the porcelain status.
struct BridgeGitFileChange {
    QString path;   // repository-relative; the new path of a rename or copy
    QString status; // the two letters XY exactly as git prints them: "M ", " M", "??", "UU"
    // Which side's diff to show; absent as parsed.
    std::optional<BridgeGitChangeScope> preferredDiffScope;

    QString id() const { return status + QLatin1Char(':') + path; }
    bool operator==(const BridgeGitFileChange&) const = default;
    std::optional<BridgeGitScopedChange> stagedSide() const;
    std::optional<BridgeGitScopedChange> workingSide() const;
    QJsonObject toJson() const;
};

// One side (index, working tree or untracked) of a file change.
struct BridgeGitScopedChange {
    QString path;
    QString rawStatus; // the file change's whole status
    BridgeGitChangeScope scope = BridgeGitChangeScope::workingTree;
    QString code; // this side's status letter; "?" for an untracked file
    BridgeGitChangeKind kind = BridgeGitChangeKind::modified;

    QString id() const;
    bool isUnstaged() const { return scope != BridgeGitChangeScope::staged; }
    QJsonObject toJson() const;
};

// The changes' paths in order, each once: a file's two sides name one path.
QStringList uniqueChangePaths(const QList<BridgeGitScopedChange>& changes);

struct BridgeGitChangeGroup {
    BridgeGitChangeKind kind = BridgeGitChangeKind::modified;
    QList<BridgeGitScopedChange> changes; // all of that kind, by path

    QString id() const { return toString(kind); }
};

// The key by which selected changes are remembered across snapshots.
struct BridgeGitChangeID {
    BridgeGitChangeScope scope = BridgeGitChangeScope::workingTree;
    QString path;
    BridgeGitChangeKind kind = BridgeGitChangeKind::modified;

    bool operator==(const BridgeGitChangeID&) const = default;
};

size_t qHash(const BridgeGitChangeID& value, size_t seed = 0);

BridgeGitChangeID changeIDOf(const BridgeGitScopedChange& change);

// The kind a status letter stands for; a letter without a kind of its own ("M", "T") gives `fallback`.
BridgeGitChangeKind changeKindForStatusLetter(const QString& letter, BridgeGitChangeKind fallback);

// One group per kind that occurs, in kind order, each sorted by path.
QList<BridgeGitChangeGroup> groupChangesByKind(const QList<BridgeGitScopedChange>& changes);

// The first status letter (a blank when there is none) is neither a blank nor "?".
bool statusHasStagedSide(const QString& status);

// Anything staged first, then changes only in the working tree, then untracked files; each block by path.
bool fileChangeOrder(const BridgeGitFileChange& a, const BridgeGitFileChange& b);

} // namespace corvane
