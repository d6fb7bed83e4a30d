#pragma once

#include "Git/BridgeGitEnums.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace corvane {

// Every git invocation of the service is one of these values; `gitArguments` turns it into the exact
// argument list after "git". Payload texts travel as single arguments: nothing is quoted, trimmed or split.
namespace GitOp {

struct GitPath {
    QString path;
    bool operator==(const GitPath&) const = default;
};
struct AheadBehind {
    QString upstream;
    bool operator==(const AheadBehind&) const = default;
};
struct MergeBase {
    QString ref;
    bool operator==(const MergeBase&) const = default;
};
struct RecentCommits {
    qint64 limit = 0;
    bool operator==(const RecentCommits&) const = default;
};
struct RecentCheckouts {
    qint64 limit = 0;
    bool operator==(const RecentCheckouts&) const = default;
};
struct StashChangedFiles {
    QString refName;
    bool operator==(const StashChangedFiles&) const = default;
};
struct StashDiff {
    QString refName;
    bool operator==(const StashDiff&) const = default;
};
struct CreateStash {
    std::optional<QString> message;
    QStringList paths;
    bool operator==(const CreateStash&) const = default;
};
struct ApplyStash {
    QString refName;
    bool operator==(const ApplyStash&) const = default;
};
struct PopStash {
    QString refName;
    bool operator==(const PopStash&) const = default;
};
struct DropStash {
    QString refName;
    bool operator==(const DropStash&) const = default;
};
struct Diff {
    QString path;
    BridgeGitChangeScope scope = BridgeGitChangeScope::workingTree;
    bool operator==(const Diff&) const = default;
};
struct CommitChanges {
    QString commitID;
    bool operator==(const CommitChanges&) const = default;
};
struct Stage {
    QStringList paths;
    bool operator==(const Stage&) const = default;
};
// The patch goes to git's standard input, never on the command line.
struct StageHunk {
    QByteArray patch;
    bool operator==(const StageHunk&) const = default;
};
struct Unstage {
    QStringList paths;
    bool operator==(const Unstage&) const = default;
};
struct Discard {
    QStringList paths;
    bool operator==(const Discard&) const = default;
};
// `scope` is staged or workingTree; the patch goes to standard input.
struct ReverseApplyHunk {
    QByteArray patch;
    BridgeGitChangeScope scope = BridgeGitChangeScope::workingTree;
    bool operator==(const ReverseApplyHunk&) const = default;
};
struct MergeTool {
    QStringList paths;
    bool operator==(const MergeTool&) const = default;
};
struct CheckoutLocal {
    QString branch;
    bool operator==(const CheckoutLocal&) const = default;
};
struct CheckoutRemoteTracking {
    QString branch;
    bool operator==(const CheckoutRemoteTracking&) const = default;
};
struct CheckoutCommit {
    QString commitID;
    bool operator==(const CheckoutCommit&) const = default;
};
struct CheckoutNewBranch {
    QString name;
    bool operator==(const CheckoutNewBranch&) const = default;
};
struct CheckoutNewBranchFrom {
    QString name;
    QString startPoint;
    bool operator==(const CheckoutNewBranchFrom&) const = default;
};
struct CreateBranch {
    QString name;
    std::optional<QString> startPoint;
    bool operator==(const CreateBranch&) const = default;
};
struct DeleteBranch {
    QString name;
    bool operator==(const DeleteBranch&) const = default;
};
struct CreateTag {
    QString name;
    QString startPoint;
    bool operator==(const CreateTag&) const = default;
};
struct Merge {
    QString refName;
    bool operator==(const Merge&) const = default;
};
struct Rebase {
    QString refName;
    bool operator==(const Rebase&) const = default;
};
struct CherryPick {
    QString commitID;
    bool operator==(const CherryPick&) const = default;
};
struct FetchRemote {
    QString name;
    bool operator==(const FetchRemote&) const = default;
};
struct PruneRemote {
    QString name;
    bool operator==(const PruneRemote&) const = default;
};
struct PushSetUpstream {
    QString remote;
    QString branch;
    bool operator==(const PushSetUpstream&) const = default;
};
struct PushSetUpstreamTo {
    QString remote;
    QString sourceBranch;
    QString targetBranch;
    bool operator==(const PushSetUpstreamTo&) const = default;
};
// The untracked files below a folder that git does not ignore, NUL-separated.
struct UntrackedFiles {
    QString path;
    bool operator==(const UntrackedFiles&) const = default;
};
struct Commit {
    QString message;
    bool operator==(const Commit&) const = default;
};
// Where each of `paths` lies in the repository's git folder, a line each in the order given: one run for
// what would otherwise take one each.
struct GitPaths {
    QStringList paths;
    bool operator==(const GitPaths&) const = default;
};

#define CORVANE_GIT_OPERATION_WITHOUT_PAYLOAD(Name)                                                          \
    struct Name {                                                                                            \
        bool operator==(const Name&) const = default;                                                        \
    };
CORVANE_GIT_OPERATION_WITHOUT_PAYLOAD(RepositoryCheck)
// The work tree's top level, then the folder's path below it (an empty line at the top level itself).
CORVANE_GIT_OPERATION_WITHOUT_PAYLOAD(WorkTreeLocation)
CORVANE_GIT_OPERATION_WITHOUT_PAYLOAD(CurrentBranch)
CORVANE_GIT_OPERATION_WITHOUT_PAYLOAD(Upstream)
CORVANE_GIT_OPERATION_WITHOUT_PAYLOAD(Status)
CORVANE_GIT_OPERATION_WITHOUT_PAYLOAD(StashList)
CORVANE_GIT_OPERATION_WITHOUT_PAYLOAD(TagList)
CORVANE_GIT_OPERATION_WITHOUT_PAYLOAD(RemoteList)
CORVANE_GIT_OPERATION_WITHOUT_PAYLOAD(LocalBranches)
CORVANE_GIT_OPERATION_WITHOUT_PAYLOAD(RemoteBranches)
CORVANE_GIT_OPERATION_WITHOUT_PAYLOAD(AbortMerge)
CORVANE_GIT_OPERATION_WITHOUT_PAYLOAD(AbortRebase)
CORVANE_GIT_OPERATION_WITHOUT_PAYLOAD(Fetch)
CORVANE_GIT_OPERATION_WITHOUT_PAYLOAD(Pull)
CORVANE_GIT_OPERATION_WITHOUT_PAYLOAD(Push)
#undef CORVANE_GIT_OPERATION_WITHOUT_PAYLOAD

} // namespace GitOp

using BridgeGitOperation = std::variant<
    GitOp::GitPath, GitOp::AheadBehind, GitOp::MergeBase, GitOp::RecentCommits, GitOp::RecentCheckouts,
    GitOp::StashChangedFiles, GitOp::StashDiff, GitOp::CreateStash, GitOp::ApplyStash, GitOp::PopStash,
    GitOp::DropStash, GitOp::Diff, GitOp::CommitChanges, GitOp::Stage, GitOp::StageHunk, GitOp::Unstage,
    GitOp::Discard, GitOp::ReverseApplyHunk, GitOp::MergeTool, GitOp::CheckoutLocal,
    GitOp::CheckoutRemoteTracking, GitOp::CheckoutCommit, GitOp::CheckoutNewBranch,
    GitOp::CheckoutNewBranchFrom, GitOp::CreateBranch, GitOp::DeleteBranch, GitOp::CreateTag, GitOp::Merge,
    GitOp::Rebase, GitOp::CherryPick, GitOp::FetchRemote, GitOp::PruneRemote, GitOp::PushSetUpstream,
    GitOp::PushSetUpstreamTo, GitOp::Commit, GitOp::UntrackedFiles, GitOp::GitPaths, GitOp::RepositoryCheck,
    GitOp::WorkTreeLocation, GitOp::CurrentBranch, GitOp::Upstream, GitOp::Status, GitOp::StashList,
    GitOp::TagList, GitOp::RemoteList, GitOp::LocalBranches, GitOp::RemoteBranches, GitOp::AbortMerge,
    GitOp::AbortRebase, GitOp::Fetch, GitOp::Pull, GitOp::Push>;

// The arguments after "git", one element per argument.
QStringList gitArguments(const BridgeGitOperation& operation);

// The bytes git reads on standard input: the patch of the two hunk operations, nothing for the others.
std::optional<QByteArray> gitStandardInput(const BridgeGitOperation& operation);

// The case name: "gitPath", "createStash", "push".
QString gitOperationName(const BridgeGitOperation& operation);

// A non-zero exit of these eight reads is not an error: the caller takes an unusable output as "none".
bool isTolerantGitOperation(const BridgeGitOperation& operation);

// Operations that only read the repository; git may skip its optional locks for them, so a refresh
// never holds the index lock while the user stages.
bool isReadOnlyGitOperation(const BridgeGitOperation& operation);

// Whether the program's end stops a run of `operation` rather than waits for it: a read, or a fetch from a
// remote, which updates each remote-tracking ref whole and removes its own locks when stopped, so cutting
// it loses nothing but the time it had spent. Every other change is waited for, as cutting it would leave
// it half done.
bool isStoppedAtProgramEnd(const BridgeGitOperation& operation);

// {"operation": case name, then the payload under its labels}; the decoder refuses an unknown case or a
// payload member of the wrong type, and ignores members it does not know.
QJsonObject gitOperationToJson(const BridgeGitOperation& operation);
std::optional<BridgeGitOperation> gitOperationFromJson(const QJsonObject& object);

} // namespace corvane
