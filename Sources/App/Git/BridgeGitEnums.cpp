/*
 * Ties each git enumeration to its texts through one constant table per type, which both writing
 * and parsing read, so the two directions cannot drift apart. The overloads below only pick the
 * table for their type. The texts also end up in the JSON and the identifiers built from git
 * changes, so altering one alters those as well.
 */
#include "Git/BridgeGitEnums.h"

#include "Platform/EnumTexts.h"

namespace corvane {

namespace {

// The number in the type is the count of rows, and has to grow with the enumeration when a case is
// added.
constexpr EnumTexts<BridgeGitBranchKind, 2> branchKindTexts{{{
    {BridgeGitBranchKind::local, "local"},
    {BridgeGitBranchKind::remote, "remote"},
}}};

constexpr EnumTexts<BridgeGitRefKind, 5> refKindTexts{{{
    {BridgeGitRefKind::localBranch, "localBranch"},
    {BridgeGitRefKind::remoteBranch, "remoteBranch"},
    {BridgeGitRefKind::tag, "tag"},
    {BridgeGitRefKind::head, "head"},
    {BridgeGitRefKind::other, "other"},
}}};

// Two of these texts also stand in the ref kind table, so a text alone does not tell which
// enumeration it came from; the caller picks the parser.
constexpr EnumTexts<BridgeGitRecentLocationKind, 3> recentLocationKindTexts{{{
    {BridgeGitRecentLocationKind::localBranch, "localBranch"},
    {BridgeGitRecentLocationKind::remoteBranch, "remoteBranch"},
    {BridgeGitRecentLocationKind::commit, "commit"},
}}};

constexpr EnumTexts<BridgeGitChangeScope, 3> changeScopeTexts{{{
    {BridgeGitChangeScope::staged, "staged"},
    {BridgeGitChangeScope::workingTree, "workingTree"},
    {BridgeGitChangeScope::untracked, "untracked"},
}}};

// This table also supplies the list of all kinds, which change grouping walks from front to back:
// moving a row can move a group, and a kind left out would have its changes dropped from the
// groups.
constexpr EnumTexts<BridgeGitChangeKind, 7> changeKindTexts{{{
    {BridgeGitChangeKind::modified, "modified"},
    {BridgeGitChangeKind::added, "added"},
    {BridgeGitChangeKind::deleted, "deleted"},
    {BridgeGitChangeKind::renamed, "renamed"},
    {BridgeGitChangeKind::copied, "copied"},
    {BridgeGitChangeKind::conflicted, "conflicted"},
    {BridgeGitChangeKind::untracked, "untracked"},
}}};

// Only written, never parsed: this is the one table here without a parse function.
constexpr EnumTexts<BridgeGitRepositoryOperationState, 6> operationStateTexts{{{
    {BridgeGitRepositoryOperationState::normal, "normal"},
    {BridgeGitRepositoryOperationState::merging, "merging"},
    {BridgeGitRepositoryOperationState::rebasing, "rebasing"},
    {BridgeGitRepositoryOperationState::cherryPicking, "cherryPicking"},
    {BridgeGitRepositoryOperationState::reverting, "reverting"},
    {BridgeGitRepositoryOperationState::bisecting, "bisecting"},
}}};

} // namespace

QString toString(BridgeGitBranchKind kind) {
    return branchKindTexts.text(kind);
}
QString toString(BridgeGitRefKind kind) {
    return refKindTexts.text(kind);
}
QString toString(BridgeGitRecentLocationKind kind) {
    return recentLocationKindTexts.text(kind);
}
QString toString(BridgeGitChangeScope scope) {
    return changeScopeTexts.text(scope);
}
QString toString(BridgeGitChangeKind kind) {
    return changeKindTexts.text(kind);
}
QString toString(BridgeGitRepositoryOperationState state) {
    return operationStateTexts.text(state);
}

// A text that is not in the table gives an empty optional, here and in the parsers below, so the
// caller decides what an unknown value means.
std::optional<BridgeGitBranchKind> parseBridgeGitBranchKind(const QString& raw) {
    return branchKindTexts.parse(raw);
}
std::optional<BridgeGitRefKind> parseBridgeGitRefKind(const QString& raw) {
    return refKindTexts.parse(raw);
}
std::optional<BridgeGitRecentLocationKind> parseBridgeGitRecentLocationKind(const QString& raw) {
    return recentLocationKindTexts.parse(raw);
}
std::optional<BridgeGitChangeScope> parseBridgeGitChangeScope(const QString& raw) {
    return changeScopeTexts.parse(raw);
}
std::optional<BridgeGitChangeKind> parseBridgeGitChangeKind(const QString& raw) {
    return changeKindTexts.parse(raw);
}

// The array's length is part of the signature, so a new kind changes this declaration together
// with the table.
std::array<BridgeGitChangeKind, 7> allBridgeGitChangeKinds() {
    return changeKindTexts.all();
}

} // namespace corvane
