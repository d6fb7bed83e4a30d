/*
 * Turns each git operation value into what is needed to run it and to carry it as JSON. Two
 * mechanisms share the work: the `Traits` table gives an operation its JSON name and payload
 * members, from which the encoder, the decoder and `gitOperationName` are derived, while
 * `std::visit` over sets of lambdas picks the argument list and answers the yes/no questions. A
 * hunk's patch is absent from the arguments and comes from `gitStandardInput`, so a caller has to
 * use both. The functions keep no state between calls. A new operation needs a variant entry, a
 * traits line and a lambda in `gitArguments`; the yes/no functions fall back to a default.
 */
#include "Git/BridgeGitOperation.h"

#include <QJsonArray>

#include <cmath>
#include <tuple>
#include <utility>

namespace corvane {

namespace {

// Inherits from the lambdas handed to it and merges their call operators into one overload set, so
// `std::visit` picks the lambda by the operation's type. The template arguments are deduced from
// the braces, which C++20 allows for an aggregate.
template <typename... Fs> struct Overloaded : Fs... { using Fs::operator()...; };

// One payload member with its JSON label.
template <typename C, typename M> struct Field {
    // Only the pointer is kept, so the label has to outlive the field; the string literals in the
    // table below do.
    const char* label;
    M C::*member;
};
// Deduces both types from the member pointer: `field("limit", &RecentCommits::limit)` gives a
// `Field<RecentCommits, qint64>`.
template <typename C, typename M> constexpr Field<C, M> field(const char* label, M C::*member) {
    return {label, member};
}

// Declared without a definition, so an operation in the variant that lacks a traits line stops the
// build instead of going out without a name.
template <typename T> struct Traits;

// `text` becomes the case name and the remaining arguments the tuple of fields. With no fields the
// tuple is empty: such an operation is encoded as its name alone, and decoding it finds nothing to
// refuse.
#define CORVANE_GIT_TRAITS(Type, text, ...)                                                                  \
    template <> struct Traits<GitOp::Type> {                                                                 \
        static constexpr const char* name = text;                                                            \
        static constexpr auto fields() { return std::make_tuple(__VA_ARGS__); }                              \
    };

using namespace GitOp;
// Names and labels are the JSON format itself: after a rename, objects written under the old name
// are refused. Each name must also be unique, as the decoder stops at the first match.
CORVANE_GIT_TRAITS(GitPath, "gitPath", field("path", &GitPath::path))
CORVANE_GIT_TRAITS(AheadBehind, "aheadBehind", field("upstream", &AheadBehind::upstream))
CORVANE_GIT_TRAITS(MergeBase, "mergeBase", field("ref", &MergeBase::ref))
CORVANE_GIT_TRAITS(RecentCommits, "recentCommits", field("limit", &RecentCommits::limit))
CORVANE_GIT_TRAITS(RecentCheckouts, "recentCheckouts", field("limit", &RecentCheckouts::limit))
CORVANE_GIT_TRAITS(StashChangedFiles, "stashChangedFiles", field("refName", &StashChangedFiles::refName))
CORVANE_GIT_TRAITS(StashDiff, "stashDiff", field("refName", &StashDiff::refName))
CORVANE_GIT_TRAITS(CreateStash, "createStash", field("message", &CreateStash::message),
                   field("paths", &CreateStash::paths))
CORVANE_GIT_TRAITS(ApplyStash, "applyStash", field("refName", &ApplyStash::refName))
CORVANE_GIT_TRAITS(PopStash, "popStash", field("refName", &PopStash::refName))
CORVANE_GIT_TRAITS(DropStash, "dropStash", field("refName", &DropStash::refName))
CORVANE_GIT_TRAITS(Diff, "diff", field("path", &Diff::path), field("scope", &Diff::scope))
CORVANE_GIT_TRAITS(CommitChanges, "commitChanges", field("commitID", &CommitChanges::commitID))
CORVANE_GIT_TRAITS(Stage, "stage", field("paths", &Stage::paths))
CORVANE_GIT_TRAITS(StageHunk, "stageHunk", field("patch", &StageHunk::patch))
CORVANE_GIT_TRAITS(Unstage, "unstage", field("paths", &Unstage::paths))
CORVANE_GIT_TRAITS(Discard, "discard", field("paths", &Discard::paths))
CORVANE_GIT_TRAITS(ReverseApplyHunk, "reverseApplyHunk", field("patch", &ReverseApplyHunk::patch),
                   field("scope", &ReverseApplyHunk::scope))
CORVANE_GIT_TRAITS(MergeTool, "mergeTool", field("paths", &MergeTool::paths))
CORVANE_GIT_TRAITS(CheckoutLocal, "checkoutLocal", field("branch", &CheckoutLocal::branch))
CORVANE_GIT_TRAITS(CheckoutRemoteTracking, "checkoutRemoteTracking",
                   field("branch", &CheckoutRemoteTracking::branch))
CORVANE_GIT_TRAITS(CheckoutCommit, "checkoutCommit", field("commitID", &CheckoutCommit::commitID))
CORVANE_GIT_TRAITS(CheckoutNewBranch, "checkoutNewBranch", field("name", &CheckoutNewBranch::name))
CORVANE_GIT_TRAITS(CheckoutNewBranchFrom, "checkoutNewBranchFrom",
                   field("name", &CheckoutNewBranchFrom::name),
                   field("startPoint", &CheckoutNewBranchFrom::startPoint))
CORVANE_GIT_TRAITS(CreateBranch, "createBranch", field("name", &CreateBranch::name),
                   field("startPoint", &CreateBranch::startPoint))
CORVANE_GIT_TRAITS(DeleteBranch, "deleteBranch", field("name", &DeleteBranch::name))
CORVANE_GIT_TRAITS(CreateTag, "createTag", field("name", &CreateTag::name),
                   field("startPoint", &CreateTag::startPoint))
CORVANE_GIT_TRAITS(Merge, "merge", field("refName", &Merge::refName))
CORVANE_GIT_TRAITS(Rebase, "rebase", field("refName", &Rebase::refName))
CORVANE_GIT_TRAITS(CherryPick, "cherryPick", field("commitID", &CherryPick::commitID))
CORVANE_GIT_TRAITS(FetchRemote, "fetchRemote", field("name", &FetchRemote::name))
CORVANE_GIT_TRAITS(PruneRemote, "pruneRemote", field("name", &PruneRemote::name))
CORVANE_GIT_TRAITS(PushSetUpstream, "pushSetUpstream", field("remote", &PushSetUpstream::remote),
                   field("branch", &PushSetUpstream::branch))
CORVANE_GIT_TRAITS(PushSetUpstreamTo, "pushSetUpstreamTo", field("remote", &PushSetUpstreamTo::remote),
                   field("sourceBranch", &PushSetUpstreamTo::sourceBranch),
                   field("targetBranch", &PushSetUpstreamTo::targetBranch))
CORVANE_GIT_TRAITS(Commit, "commit", field("message", &Commit::message))
CORVANE_GIT_TRAITS(UntrackedFiles, "untrackedFiles", field("path", &UntrackedFiles::path))
CORVANE_GIT_TRAITS(GitPaths, "gitPaths", field("paths", &GitPaths::paths))
CORVANE_GIT_TRAITS(RepositoryCheck, "repositoryCheck")
CORVANE_GIT_TRAITS(WorkTreeLocation, "workTreeLocation")
CORVANE_GIT_TRAITS(CurrentBranch, "currentBranch")
CORVANE_GIT_TRAITS(Upstream, "upstream")
CORVANE_GIT_TRAITS(Status, "status")
CORVANE_GIT_TRAITS(StashList, "stashList")
CORVANE_GIT_TRAITS(TagList, "tagList")
CORVANE_GIT_TRAITS(RemoteList, "remoteList")
CORVANE_GIT_TRAITS(LocalBranches, "localBranches")
CORVANE_GIT_TRAITS(RemoteBranches, "remoteBranches")
CORVANE_GIT_TRAITS(AbortMerge, "abortMerge")
CORVANE_GIT_TRAITS(AbortRebase, "abortRebase")
CORVANE_GIT_TRAITS(Fetch, "fetch")
CORVANE_GIT_TRAITS(Pull, "pull")
CORVANE_GIT_TRAITS(Push, "push")
#undef CORVANE_GIT_TRAITS

QJsonValue encode(const QString& value) {
    return value;
}
// Bytes travel as base64: a patch of a file in Latin-1 is no UTF-8 and would not survive as a string.
QJsonValue encode(const QByteArray& value) {
    // Base64 consists of ASCII characters alone, so the Latin-1 conversion changes nothing.
    return QString::fromLatin1(value.toBase64());
}
QJsonValue encode(qint64 value) {
    return value;
}
QJsonValue encode(const QStringList& value) {
    return QJsonArray::fromStringList(value);
}
// Travels as the enum's text; `parseBridgeGitChangeScope` has to read back what `toString` writes
// here.
QJsonValue encode(BridgeGitChangeScope value) {
    return toString(value);
}

// The `decode` overloads return false for a value of the wrong JSON type. A missing member arrives
// as an undefined value, fails the same type test and so counts as an error too.
bool decode(const QJsonValue& value, QString& out) {
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}
bool decode(const QJsonValue& value, QByteArray& out) {
    if (!value.isString())
        return false;
    // Decoding stops at the first invalid character. The lenient default would skip it and yield a
    // patch with altered bytes.
    auto decoded =
        QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    out = std::move(*decoded);
    return true;
}
bool decode(const QJsonValue& value, qint64& out) {
    // JSON numbers may be fractions, so only whole ones pass: 20 is taken, 2.5 is refused. The
    // limit of 9.0e15 lies just below 2^53 (about 9.007e15), up to which a double holds every
    // integer exactly; it also keeps the cast below within the range of `qint64`.
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || std::trunc(number) != number || std::abs(number) > 9.0e15)
        return false;
    out = static_cast<qint64>(number);
    return true;
}
bool decode(const QJsonValue& value, QStringList& out) {
    if (!value.isArray())
        return false;
    // Elements are appended one by one, so old content has to go first. On failure `out` keeps
    // what was read so far: `["a", 1]` returns false with "a" in the list, and the callers then
    // drop the whole value.
    out.clear();
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return false;
        out.append(element.toString());
    }
    return true;
}
bool decode(const QJsonValue& value, BridgeGitChangeScope& out) {
    // The text is parsed before the type is checked, but the `isString` test below refuses a
    // non-string whatever the parser made of it.
    const auto scope = parseBridgeGitChangeScope(value.toString());
    if (!value.isString() || !scope)
        return false;
    out = *scope;
    return true;
}

// A plain member is written even when it is empty, because the decoder demands its label.
template <typename T> void encodeMember(QJsonObject& object, const char* label, const T& value) {
    object.insert(QLatin1String(label), encode(value));
}
// Overload resolution prefers this more specialised form for optionals. An absent value leaves its
// label out altogether, while a present but empty text is still written.
template <typename T>
void encodeMember(QJsonObject& object, const char* label, const std::optional<T>& value) {
    if (value)
        object.insert(QLatin1String(label), encode(*value));
}

// Makes a plain member mandatory: `value` gives an undefined value for a missing label, and
// `decode` refuses that.
template <typename T> bool decodeMember(const QJsonObject& object, const char* label, T& out) {
    return decode(object.value(QLatin1String(label)), out);
}
template <typename T> bool decodeMember(const QJsonObject& object, const char* label, std::optional<T>& out) {
    const QJsonValue value = object.value(QLatin1String(label));
    // A missing label and an explicit null both mean "absent" and count as success. A value that
    // is present must still have the right type.
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    // Decoded into a local first, so `out` is left as it was when the value is refused.
    T decoded{};
    if (!decode(value, decoded))
        return false;
    out = std::move(decoded);
    return true;
}

// Builds one operation from the members its traits name, or gives nothing if one of them fails. A
// half-filled operation is dropped here and does not reach the caller.
template <typename T> std::optional<BridgeGitOperation> decodeCase(const QJsonObject& object) {
    T operation{};
    const bool complete = std::apply(
        [&](const auto&... fields) {
            // The fold stops at the first member that fails, and over no members it is true. For
            // "createBranch", an object with just a "name" passes with `startPoint` absent; one
            // with just a "startPoint" fails.
            return (decodeMember(object, fields.label, operation.*fields.member) && ...);
        },
        Traits<T>::fields());
    if (!complete)
        return std::nullopt;
    return BridgeGitOperation{std::move(operation)};
}

// Compares the name with each alternative of the variant in turn, one index per alternative, and
// decodes the object as the one that matches.
template <std::size_t... I>
std::optional<BridgeGitOperation> decodeByName(const QString& name, const QJsonObject& object,
                                               std::index_sequence<I...>) {
    // Stays empty for an unknown name. In the fold, the `true` after the comma ends the search
    // once a name matches, even if `decodeCase` gave nothing, so a known name with a bad payload
    // is refused without trying other cases.
    std::optional<BridgeGitOperation> result;
    (void)((name == QLatin1String(Traits<std::variant_alternative_t<I, BridgeGitOperation>>::name)
                ? (result = decodeCase<std::variant_alternative_t<I, BridgeGitOperation>>(object), true)
                : false) ||
           ...);
    return result;
}

// The "--" ends the options and revisions: a file called "-n", or one with the same name as a
// branch, is then taken as a path. The separator is added even for an empty list.
QStringList withPaths(QStringList arguments, const QStringList& paths) {
    arguments.append(QStringLiteral("--"));
    arguments.append(paths);
    return arguments;
}

// One line per branch with three fields split by NUL, which a ref name cannot contain: the short
// name, the upstream (empty if there is none) and "*" for the checked-out branch, otherwise a
// blank. Local and remote branches share it, so both outputs have the same shape.
const QString branchFormat = QStringLiteral("--format=%(refname:short)%00%(upstream:short)%00%(HEAD)");

} // namespace

// There is no catch-all lambda here, so an operation without an argument list of its own does not
// compile.
QStringList gitArguments(const BridgeGitOperation& operation) {
    using L = QStringList;
    return std::visit(
        Overloaded{
            [](const GitPath& op) {
                return L{"rev-parse", "--git-path", op.path};
            },
            [](const AheadBehind& op) {
                // The three dots select the commits found on just one side, and `--left-right
                // --count` prints two numbers: those only on HEAD, then those only on the
                // upstream. An output of 2 and 3 means two ahead and three behind.
                return L{"rev-list", "--left-right", "--count", "HEAD..." + op.upstream};
            },
            [](const MergeBase& op) {
                return L{"merge-base", "HEAD", op.ref};
            },
            [](const RecentCommits& op) {
                // Subjects and bodies may hold line breaks, so control characters do the
                // separating: 0x1f between fields, 0x1e after each commit. Full decoration prints
                // refs as "refs/heads/..." or "refs/tags/...", which tells a branch from a tag of
                // the same name. A parser relies on the order of the fields.
                return L{"log",
                         "--all",
                         "--topo-order",
                         "--decorate=full",
                         "--date=unix",
                         "--pretty=format:%H%x1f%h%x1f%P%x1f%D%x1f%an%x1f%ae%x1f%at%x1f%s%x1f%b%x1e",
                         "-n",
                         QString::number(op.limit)};
            },
            [](const RecentCheckouts& op) {
                // The reflog also records commits, resets and merges; the pattern keeps just the
                // checkouts, and `-n` counts the entries that remain after it.
                return L{"reflog",
                         "show",
                         "HEAD",
                         "--format=%H%x1f%gs%x1e",
                         "--grep-reflog=^checkout: moving from ",
                         "-n",
                         QString::number(op.limit)};
            },
            [](const StashChangedFiles& op) {
                return L{"stash", "show", "--include-untracked", "--name-only", "--format=", op.refName};
            },
            [](const StashDiff& op) {
                return L{"stash",         "show",       "--include-untracked", "--patch",
                         "--no-ext-diff", "--no-color", "--format=",           op.refName};
            },
            [](const CreateStash& op) {
                // Untracked files are stashed too. Message "wip" and path "a" give `stash push
                // --include-untracked -m wip -- a`; without paths the whole tree is stashed.
                L arguments{"stash", "push", "--include-untracked"};
                // An empty message is treated like an absent one, so git writes its default
                // description.
                if (op.message && !op.message->isEmpty())
                    arguments << "-m" << *op.message;
                return op.paths.isEmpty() ? arguments : withPaths(arguments, op.paths);
            },
            [](const ApplyStash& op) {
                return L{"stash", "apply", op.refName};
            },
            [](const PopStash& op) {
                return L{"stash", "pop", op.refName};
            },
            [](const DropStash& op) {
                return L{"stash", "drop", op.refName};
            },
            [](const Diff& op) {
                // The window parses what comes back and cuts hunk patches from it: a user's external diff
                // tool, colours or a textconv filter would hand it something git cannot apply again.
                L arguments{"diff", "--no-ext-diff", "--no-textconv", "--no-color"};
                // An untracked file has no diff of git's own; it takes the working-tree form.
                if (op.scope == BridgeGitChangeScope::staged)
                    arguments << "--cached";
                // Behind the "--" the path may name a file that no longer exists, as for a
                // deletion; without it git would reject the argument as ambiguous.
                return arguments << "--" << op.path;
            },
            [](const CommitChanges& op) {
                // The empty format drops the commit header, leaving the statistics and the patch.
                // `--first-parent` shows a merge as its difference from the first parent rather
                // than as a combined diff.
                return L{"show",    "--no-ext-diff",  "--no-color",     "--format=", "--stat",
                         "--patch", "--find-renames", "--first-parent", op.commitID};
            },
            [](const Stage& op) { return withPaths({"add"}, op.paths); },
            [](const StageHunk&) {
                // No file is named, so git reads the patch from standard input, where
                // `gitStandardInput` supplies it. `--cached` changes the index alone, and
                // `--unidiff-zero` accepts hunks without context lines.
                return L{"apply", "--cached", "--unidiff-zero", "--whitespace=nowarn"};
            },
            [](const Unstage& op) {
                // Takes the index entries back to HEAD and leaves the working files alone;
                // `Discard`, without `--staged`, overwrites the working files from the index.
                return withPaths({"restore", "--staged"}, op.paths);
            },
            [](const Discard& op) { return withPaths({"restore"}, op.paths); },
            [](const ReverseApplyHunk& op) {
                // A staged hunk is undone in the index only, another one in the working tree only.
                return op.scope == BridgeGitChangeScope::staged
                           ? L{"apply", "--cached", "--reverse", "--whitespace=nowarn"}
                           : L{"apply", "--reverse", "--whitespace=nowarn"};
            },
            [](const UntrackedFiles& op) {
                // With `-z` paths arrive unquoted, even those with line breaks or non-ASCII
                // characters.
                return L{"ls-files", "--others", "--exclude-standard", "-z", "--", op.path};
            },
            [](const MergeTool& op) {
                // Without `--no-prompt` git would wait for a key press before it starts the tool.
                return withPaths({"mergetool", "--no-prompt"}, op.paths);
            },
            [](const CheckoutLocal& op) {
                return L{"checkout", op.branch};
            },
            [](const CheckoutRemoteTracking& op) {
                // For "origin/topic" git creates the local branch "topic", sets its upstream and
                // switches to it.
                return L{"checkout", "--track", op.branch};
            },
            [](const CheckoutCommit& op) {
                // Puts HEAD on the commit itself, so no branch moves with later commits.
                return L{"checkout", "--detach", op.commitID};
            },
            [](const CheckoutNewBranch& op) {
                return L{"checkout", "-b", op.name};
            },
            [](const CheckoutNewBranchFrom& op) {
                return L{"checkout", "-b", op.name, op.startPoint};
            },
            [](const CreateBranch& op) {
                L arguments{"branch", op.name};
                // An empty start point is left out like an absent one, as git would reject an
                // empty argument as a revision. The branch then starts at HEAD.
                if (op.startPoint && !op.startPoint->isEmpty())
                    arguments << *op.startPoint;
                return arguments;
            },
            [](const DeleteBranch& op) {
                // The lower-case `-d` makes git refuse a branch whose commits are not merged yet;
                // `-D` would drop them without asking.
                return L{"branch", "-d", op.name};
            },
            [](const CreateTag& op) {
                return L{"tag", op.name, op.startPoint};
            },
            [](const Merge& op) {
                // Accepts the generated merge message, as git might otherwise open an editor and
                // wait for it.
                return L{"merge", "--no-edit", op.refName};
            },
            [](const Rebase& op) {
                return L{"rebase", op.refName};
            },
            [](const CherryPick& op) {
                return L{"cherry-pick", op.commitID};
            },
            [](const FetchRemote& op) {
                return L{"fetch", op.name};
            },
            [](const PruneRemote& op) {
                // Fetches as well, and removes the remote-tracking refs whose branch is gone from
                // the remote.
                return L{"fetch", "--prune", op.name};
            },
            [](const PushSetUpstream& op) {
                return L{"push", "--set-upstream", op.remote, op.branch};
            },
            [](const PushSetUpstreamTo& op) {
                // The refspec lets the two names differ: "topic" and "feature/x" give
                // `topic:feature/x`, which pushes the local "topic" to "feature/x" on the remote.
                return L{"push", "--set-upstream", op.remote, op.sourceBranch + ":" + op.targetBranch};
            },
            [](const Commit& op) {
                return L{"commit", "-m", op.message};
            },
            [](const GitPaths& op) {
                // `--git-path` takes a single path, so it is repeated: "HEAD" and "index" give
                // `rev-parse --git-path HEAD --git-path index`.
                L arguments{"rev-parse"};
                for (const QString& path : op.paths)
                    arguments << "--git-path" << path;
                return arguments;
            },
            [](const RepositoryCheck&) {
                return L{"rev-parse", "--is-inside-work-tree"};
            },
            [](const WorkTreeLocation&) {
                return L{"rev-parse", "--show-toplevel", "--show-prefix"};
            },
            [](const CurrentBranch&) {
                // Prints nothing on a detached HEAD and still succeeds, so an empty output is a
                // regular answer.
                return L{"branch", "--show-current"};
            },
            [](const Upstream&) {
                // Fails when the branch has no upstream, an ordinary state;
                // `isTolerantGitOperation` lists it for that reason.
                return L{"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"};
            },
            [](const Status&) {
                // The v1 format stays the same across git versions and user settings, and `-z`
                // leaves paths unquoted. With "normal" a wholly untracked folder is a single
                // entry; `UntrackedFiles` lists what lies below it.
                return L{"status", "--porcelain=v1", "-z", "--untracked-files=normal"};
            },
            [](const StashList&) {
                return L{"stash", "list", "--date=unix", "--pretty=format:%H%x1f%ct%x1f%gs%x1e"};
            },
            [](const TagList&) {
                // The starred name is the object an annotated tag points to; it is empty for a
                // lightweight tag, whose plain object name is already the target. A reader prefers
                // the third field and falls back to the second.
                return L{
                    "for-each-ref",
                    "--format=%(refname:short)%00%(objectname)%00%(*objectname)%00%(contents:subject)%00%("
                    "creatordate:unix)",
                    "refs/tags"};
            },
            [](const RemoteList&) {
                return L{"remote", "-v"};
            },
            [](const LocalBranches&) {
                return L{"for-each-ref", branchFormat, "refs/heads"};
            },
            [](const RemoteBranches&) {
                // The pattern also matches symbolic refs such as "refs/remotes/origin/HEAD", so
                // the output may hold entries that are no branches of their own.
                return L{"for-each-ref", branchFormat, "refs/remotes"};
            },
            [](const AbortMerge&) {
                return L{"merge", "--abort"};
            },
            [](const AbortRebase&) {
                return L{"rebase", "--abort"};
            },
            [](const Fetch&) {
                return L{"fetch", "--all", "--prune"};
            },
            [](const Pull&) { return L{"pull"}; },
            [](const Push&) { return L{"push"}; },
        },
        operation);
}

// Goes with the `apply` argument lists above, which name no patch file. A hunk operation with an
// empty patch still gives a present, empty value, distinct from the nothing of the other
// operations.
std::optional<QByteArray> gitStandardInput(const BridgeGitOperation& operation) {
    if (const auto* hunk = std::get_if<StageHunk>(&operation))
        return hunk->patch;
    if (const auto* hunk = std::get_if<ReverseApplyHunk>(&operation))
        return hunk->patch;
    return std::nullopt;
}

// Reads the same traits entry as the JSON encoder, so this name and the "operation" member agree.
QString gitOperationName(const BridgeGitOperation& operation) {
    return std::visit(
        [](const auto& op) { return QString::fromLatin1(Traits<std::decay_t<decltype(op)>>::name); },
        operation);
}

// A lambda for an exact type wins over the generic one, whatever their order. An operation not
// listed is strict: its failure counts as an error.
bool isTolerantGitOperation(const BridgeGitOperation& operation) {
    return std::visit(Overloaded{
                          [](const AheadBehind&) { return true; },
                          [](const MergeBase&) { return true; },
                          [](const RecentCheckouts&) { return true; },
                          [](const StashChangedFiles&) { return true; },
                          [](const Upstream&) { return true; },
                          [](const StashList&) { return true; },
                          [](const TagList&) { return true; },
                          [](const RemoteList&) { return true; },
                          [](const auto&) { return false; },
                      },
                      operation);
}

// An operation not listed counts as a change, the cautious default for a new one. Adding one here
// also makes `isStoppedAtProgramEnd` true for it, so it must leave nothing half done when cut off.
bool isReadOnlyGitOperation(const BridgeGitOperation& operation) {
    return std::visit(
        Overloaded{
            [](const GitPath&) { return true; },          [](const AheadBehind&) { return true; },
            [](const MergeBase&) { return true; },        [](const RecentCommits&) { return true; },
            [](const RecentCheckouts&) { return true; },  [](const StashChangedFiles&) { return true; },
            [](const StashDiff&) { return true; },        [](const Diff&) { return true; },
            [](const CommitChanges&) { return true; },    [](const RepositoryCheck&) { return true; },
            [](const CurrentBranch&) { return true; },    [](const Upstream&) { return true; },
            [](const Status&) { return true; },           [](const StashList&) { return true; },
            [](const TagList&) { return true; },          [](const RemoteList&) { return true; },
            [](const LocalBranches&) { return true; },    [](const RemoteBranches&) { return true; },
            [](const UntrackedFiles&) { return true; },   [](const GitPaths&) { return true; },
            [](const WorkTreeLocation&) { return true; }, [](const auto&) { return false; },
        },
        operation);
}

// `Pull` is not among the fetches, since after fetching it merges or rebases and so changes the
// branch and the working tree.
bool isStoppedAtProgramEnd(const BridgeGitOperation& operation) {
    return isReadOnlyGitOperation(operation) || std::holds_alternative<Fetch>(operation) ||
           std::holds_alternative<FetchRemote>(operation) || std::holds_alternative<PruneRemote>(operation);
}

QJsonObject gitOperationToJson(const BridgeGitOperation& operation) {
    return std::visit(
        [](const auto& op) {
            using T = std::decay_t<decltype(op)>;
            QJsonObject object{{QStringLiteral("operation"), QString::fromLatin1(Traits<T>::name)}};
            // Writes the members in the order of the traits. `Stage` with the path "a.txt" becomes
            // `{"operation": "stage", "paths": ["a.txt"]}`.
            std::apply(
                [&](const auto&... fields) { (encodeMember(object, fields.label, op.*fields.member), ...); },
                Traits<T>::fields());
            return object;
        },
        operation);
}

std::optional<BridgeGitOperation> gitOperationFromJson(const QJsonObject& object) {
    const QJsonValue name = object.value(QStringLiteral("operation"));
    if (!name.isString())
        return std::nullopt;
    // The index sequence spans the whole variant, so a new alternative is decoded as soon as it
    // has its traits.
    return decodeByName(name.toString(), object,
                        std::make_index_sequence<std::variant_size_v<BridgeGitOperation>>{});
}

} // namespace corvane
