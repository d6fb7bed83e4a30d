#pragma once

#include <QString>

#include <array>
#include <optional>

namespace corvane {

// The enumerations of the git records. The raw text of each case is its name as written, and parsing
// accepts exactly those texts.

enum class BridgeGitBranchKind { local, remote };
enum class BridgeGitRefKind { localBranch, remoteBranch, tag, head, other };
enum class BridgeGitRecentLocationKind { localBranch, remoteBranch, commit };
enum class BridgeGitChangeScope { staged, workingTree, untracked };
// Declaration order is the order of the change groups.
enum class BridgeGitChangeKind { modified, added, deleted, renamed, copied, conflicted, untracked };
// Has no raw values of its own; the text is its name, for diagnostics.
enum class BridgeGitRepositoryOperationState {
    normal,
    merging,
    rebasing,
    cherryPicking,
    reverting,
    bisecting
};

QString toString(BridgeGitBranchKind kind);
QString toString(BridgeGitRefKind kind);
QString toString(BridgeGitRecentLocationKind kind);
QString toString(BridgeGitChangeScope scope);
QString toString(BridgeGitChangeKind kind);
QString toString(BridgeGitRepositoryOperationState state);

std::optional<BridgeGitBranchKind> parseBridgeGitBranchKind(const QString& raw);
std::optional<BridgeGitRefKind> parseBridgeGitRefKind(const QString& raw);
std::optional<BridgeGitRecentLocationKind> parseBridgeGitRecentLocationKind(const QString& raw);
std::optional<BridgeGitChangeScope> parseBridgeGitChangeScope(const QString& raw);
std::optional<BridgeGitChangeKind> parseBridgeGitChangeKind(const QString& raw);

// Every change kind in declaration order.
std::array<BridgeGitChangeKind, 7> allBridgeGitChangeKinds();

} // namespace corvane
