#pragma once

#include "Git/BridgeGitRecords.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace corvane {

struct BridgeGitRepositorySnapshot;

// One row of the repository outline as a value: headers (the repository, its sections, each remote) and
// the rows under them. The tree model applies a new list of these in place by id.
struct GitOutlineNode {
    enum class Kind { header, branch, recentLocation, plain };
    enum class Tint { accent, secondaryInk, orange };

    QString id;
    Kind kind = Kind::plain;
    QString title;
    QString subtitle;
    QString symbol;
    Tint tint = Tint::secondaryInk;
    std::optional<qint64> count; // headers; shown only from 1
    bool highlighted = false;    // current branch or location; hover adds to it in the view
    bool initiallyOpen = false;  // headers
    std::variant<std::monostate, BridgeGitBranch, BridgeGitRecentLocation> record;
    QList<GitOutlineNode> children;

    bool sameRow(const GitOutlineNode& other) const; // everything but the children
};

// The repository outline of a snapshot: the repository header holding the branches, recent locations,
// tags, stash and remotes sections. Recent locations, tags and stashes show their first 8 entries.
GitOutlineNode repositoryOutline(const BridgeGitRepositorySnapshot& snapshot);

inline constexpr qsizetype outlineListLimit = 8;

// A context-menu entry of an outline row, decided without a display.
struct GitMenuEntry {
    QString action; // checkout, createBranch, mergeFrom, mergeTo, delete
    QString text;
    bool enabled = true;
    bool destructive = false;
    bool separatorBefore = false;
    bool operator==(const GitMenuEntry&) const = default;
};

QList<GitMenuEntry> branchMenuEntries(const BridgeGitBranch& branch, bool isRunning);
QList<GitMenuEntry> recentLocationMenuEntries(const BridgeGitRecentLocation& location, bool isRunning);

} // namespace corvane
