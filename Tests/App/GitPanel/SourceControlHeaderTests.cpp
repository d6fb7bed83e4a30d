/*
 * Checks what the source control header and the mode picker show, reading labels and pills by
 * object name. The header tests build a repository with git, pass its snapshot to the header and
 * compare texts, colours and visibility; one feeds the same header twice to see old values
 * replaced. The picker needs no repository: it reports a click and waits to be told its selection.
 */
#include "GitPanel/BridgeGitInfoPill.h"
#include "GitPanel/BridgeGitNavigatorModePicker.h"
#include "GitPanel/BridgeGitSourceControlHeaderView.h"
#include "GitPanel/GitPanelColours.h"
#include "GitPanelTestSupport.h"
#include "Localization/LocalizedText.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace corvane::test {
namespace {

class SourceControlHeaderTest : public GitPanelTest {
protected:
    // A clone of a bare remote, three commits ahead of its upstream.
    QString makeAheadClone() {
        const QString origin = makeRepository("origin-work");
        // Cloning from a bare copy makes git set origin/main as the upstream of main. The three
        // later commits are never pushed, which gives 3 ahead and 0 behind.
        runGitScript("git clone -q --bare . ../remote.git", origin);
        const QString clone = folder("clone");
        runGitScript("git clone -q ../remote.git . && for i in 1 2 3; do echo $i >> README && "
                     "git commit -qam c$i; done",
                     clone);
        return clone;
    }

    BridgeGitSourceControlHeaderView header;
    BridgeGitInfoPill* pill(const char* name) { return header.findChild<BridgeGitInfoPill*>(name); }
};

TEST_F(SourceControlHeaderTest, ShowsUpstreamAndCountsInTheirColours) {
    const QString clone = makeAheadClone();
    header.resize(520, 80);
    header.setSnapshot(readSnapshot(clone));
    // The header must be shown before the checks below, since isVisible is false for a child of a
    // hidden window.
    header.show();

    EXPECT_EQ(header.findChild<QLabel*>("gitRepositoryName")->text(), "clone");
    EXPECT_EQ(header.findChild<QLabel*>("gitBranchTitle")->text(), "main");
    ASSERT_TRUE(pill("gitUpstreamPill")->isVisible());
    EXPECT_EQ(pill("gitUpstreamPill")->value(), "origin/main");
    EXPECT_EQ(pill("gitAheadBadge")->value(), "3");
    // The colour follows the count: 3 ahead is green, while a 0 is drawn in the secondary ink but
    // stays visible.
    EXPECT_EQ(pill("gitAheadBadge")->drawnColour(), GitPanelColours::systemGreen(&header));
    EXPECT_EQ(pill("gitBehindBadge")->value(), "0");
    EXPECT_EQ(pill("gitBehindBadge")->drawnColour(), GitPanelColours::secondaryInk(&header));
    EXPECT_TRUE(pill("gitBehindBadge")->isVisible());

    // Detached: the detached text, no upstream pill, both badges still there at 0.
    runGitScript("git checkout -q --detach HEAD~1", clone);
    // The same header receives the new reading, so the 3, its green and the upstream pill must all
    // be withdrawn, not just left unset.
    header.setSnapshot(readSnapshot(clone));
    EXPECT_EQ(header.findChild<QLabel*>("gitBranchTitle")->text(),
              localizedText(QStringLiteral("inspector.git.detached")));
    EXPECT_FALSE(pill("gitUpstreamPill")->isVisible());
    EXPECT_EQ(pill("gitAheadBadge")->value(), "0");
    EXPECT_EQ(pill("gitAheadBadge")->drawnColour(), GitPanelColours::secondaryInk(&header));
}

TEST_F(SourceControlHeaderTest, ALongBranchKeepsItsStartAndEnd) {
    const QString repository = makeRepository("repo");
    runGitScript("git checkout -qb feature/a-very-long-branch-name-that-will-not-fit-anywhere-at-all-end",
                 repository);
    // At 240 pixels the branch name can't fit. The width is set before the snapshot and the window
    // shown after it.
    header.resize(240, 80);
    header.setSnapshot(readSnapshot(repository));
    header.show();
    // The label's own text is the shortened one, so it can be checked directly: the start and end
    // remain around one ellipsis character, U+2026.
    const QString shown = header.findChild<QLabel*>("gitBranchTitle")->text();
    EXPECT_TRUE(shown.startsWith("feat")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("end")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
}

TEST(NavigatorModePicker, ReportsTheClickedModeAndDrawsWhatItIsGiven) {
    QList<BridgeGitNavigatorMode> chosen;
    BridgeGitNavigatorModePicker picker([&](BridgeGitNavigatorMode mode) { chosen.append(mode); });
    picker.show();
    auto* repositories = picker.findChild<QPushButton*>("gitNavigatorRepositories");
    QTest::mouseClick(repositories, Qt::LeftButton);
    EXPECT_EQ(chosen, QList<BridgeGitNavigatorMode>{BridgeGitNavigatorMode::repositories});
    // A click only calls the callback. The selection and the checked state stay on changes until
    // setSelection is called, so the buttons can't drift from the owner's mode.
    EXPECT_EQ(picker.selection(), BridgeGitNavigatorMode::changes) << "the inspector decides";
    EXPECT_FALSE(repositories->isChecked());
    picker.setSelection(BridgeGitNavigatorMode::repositories);
    EXPECT_TRUE(repositories->isChecked());
    EXPECT_FALSE(picker.findChild<QPushButton*>("gitNavigatorChanges")->isChecked());
}

} // namespace
} // namespace corvane::test
