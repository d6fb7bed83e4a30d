/*
 * Checks which chips and menu entries the branch flow offers for refs and tags. Each test builds a
 * real repository with a git script, reads it into a snapshot and passes that to the rule
 * functions, which return menus as plain entries without any widget. The menus are compared by
 * action name, once for what is listed and once for what is enabled.
 */
#include "GitPanel/GitFlowRules.h"
#include "GitPanel/GitPanelRules.h"
#include "GitPanelTestSupport.h"

namespace corvane::test {
namespace {

// Keeps the menu's order. With enabledOnly set, entries that are listed but greyed out are
// dropped, which is how the tests tell disabled from absent.
QStringList actions(const QList<GitFlowMenuEntry>& entries, bool enabledOnly = false) {
    QStringList names;
    for (const GitFlowMenuEntry& entry : entries)
        if (!enabledOnly || entry.enabled)
            names.append(entry.action);
    return names;
}

class FlowRulesTest : public GitPanelTest {};

TEST_F(FlowRulesTest, RefChipsAndWhatTheyMayIntegrate) {
    const QString repository = makeRepository("repo");
    // Five branches plus main make six local refs. The remote-tracking ref is written straight
    // into the repository, so the remote's path does not have to exist.
    runGitScript(
        "for b in a b c d e; do git branch $b; done && git update-ref refs/remotes/origin/main HEAD && "
        "git remote add origin ../nowhere",
        repository);
    BridgeGitRepositorySnapshot snapshot = readSnapshot(repository);
    const QList<BridgeGitRef> locals = flowRefs(snapshot, BridgeGitRefKind::localBranch);
    ASSERT_EQ(locals.size(), 6);
    // Six branches against the chip limit leave five shown and one counted as more.
    const GitVisibleSlice slice = visibleSlice(locals.size(), visibleRefChipLimit);
    EXPECT_EQ(slice.shown, 5);
    EXPECT_EQ(slice.more, 1);

    // A missing ref is reported without ending the test, because a fatal assertion cannot be used
    // in a lambda that returns a value. The empty ref then goes on into the checks below.
    const auto find = [&](const QString& fullName) {
        for (const BridgeGitRef& ref : snapshot.refs)
            if (ref.fullName == fullName)
                return ref;
        ADD_FAILURE() << fullName.toStdString();
        return BridgeGitRef{};
    };
    const BridgeGitRef main = find("refs/heads/main");
    const BridgeGitRef other = find("refs/heads/a");
    const BridgeGitRef remoteMain = find("refs/remotes/origin/main");
    const QStringList all = {"copyCommitID", "showChanges", "merge", "rebase"};
    const QStringList copyOnly = {"copyCommitID", "showChanges"};
    // The checked-out branch still lists merge and rebase; the check after this one shows that
    // they are only disabled.
    EXPECT_EQ(actions(refChipMenu(snapshot, main, false)), all);
    EXPECT_EQ(actions(refChipMenu(snapshot, main, false), true), copyOnly);
    EXPECT_EQ(actions(refChipMenu(snapshot, other, false), true), all);
    // The remote's main stays enabled although the local main is checked out, so the rule cannot
    // go by the short name alone.
    EXPECT_EQ(actions(refChipMenu(snapshot, remoteMain, false), true), all);
    // A true last argument disables merge and rebase for every kind of ref, while the copy and
    // show entries stay enabled.
    for (const BridgeGitRef& ref : {main, other, remoteMain})
        EXPECT_EQ(actions(refChipMenu(snapshot, ref, true), true), copyOnly) << ref.name.toStdString();

    // Without a current branch, main is no longer the branch being integrated into, so its merge
    // and rebase become enabled.
    snapshot.branch.reset();
    EXPECT_EQ(actions(refChipMenu(snapshot, main, false), true), all) << "detached";
}

TEST_F(FlowRulesTest, TagMenusOfferTheCommitIdOnlyWhenItDiffers) {
    const QString repository = makeRepository("repo");
    runGitScript("git tag light && git tag -a annotated -m note", repository);
    const BridgeGitRepositorySnapshot snapshot = readSnapshot(repository);
    ASSERT_EQ(snapshot.tags.size(), 2);
    for (const BridgeGitTag& tag : snapshot.tags) {
        // For an annotated tag this is the id of the tag object, while the ^{commit} form follows
        // it to the commit. For a lightweight tag both give the same id.
        const QString object = runGitScript("git rev-parse " + tag.name, repository).trimmed();
        const QString commit = runGitScript("git rev-parse " + tag.name + "^{commit}", repository).trimmed();
        EXPECT_EQ(tag.objectID, object);
        EXPECT_EQ(tag.commitID, commit);
        // Where the two ids are equal, a second copy entry would copy the same text, so the
        // lightweight tag is expected without it.
        const QStringList expected = tag.name == "light"
                                         ? QStringList{"copyTagID", "showChanges"}
                                         : QStringList{"copyTagID", "copyCommitID", "showChanges"};
        EXPECT_EQ(actions(tagChipMenu(tag)), expected) << tag.name.toStdString();
        // The line opens with the commit's short id even for an annotated tag, whose own object id
        // differs.
        EXPECT_TRUE(tagDetailLine(tag).startsWith(commit.left(7)));
    }
}

} // namespace
} // namespace corvane::test
