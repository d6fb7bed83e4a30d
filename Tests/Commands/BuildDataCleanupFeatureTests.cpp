/*
 * Checks the two-step cleanup of Xcode build data: a command scans the registered projects and
 * offers a report with Delete and Cancel buttons, and a tap on one of them settles that offer.
 * Scan and removal are injected fakes, driven by `nextReport` and `failures` and recorded in
 * `scanned` and `removed`, so nothing on disk is deleted. The tests that tap first send the
 * command and take the offer's key from its buttons with `keyOf`. Much of the checking concerns
 * when such a key stops working: after use, after a newer command, or in another conversation.
 */
#include "ChatCommandTestSupport.h"

#include "BuildData/BuildDataPath.h"
#include "Commands/BuildDataCleanupFeature.h"
#include "Commands/FeatureOutputs.h"
#include "Platform/InMemorySettingsStore.h"
#include "Projects/RemoteProjectStore.h"

#include <QRegularExpression>

namespace corvane::test {
namespace {

using Kind = XcodeBuildDataArtifactKind;
using Presentation = BridgeCommandOutput::Presentation;

const QString closingNote =
    "Only artifacts linked to registered Corvane projects are included. This permanently deletes them. Xcode "
    "can regenerate DerivedData, but archives cannot be recreated automatically.";
const QString expired = "This cleanup request expired. Run /clean_build_data again.";

// The feature over scripted scan and removal functions that record what they were given.
class BuildDataCleanupFeatureTest : public ChatCommandTest {
protected:
    // Both functions capture the fixture and run at dispatch time, so a test may change
    // `nextReport` or `failures` after construction and affect the next call.
    BuildDataCleanupFeatureTest() {
        use(std::make_shared<BuildDataCleanupFeature>(
            [this](QList<XcodeBuildDataProjectReference> projects) -> QCoro::Task<XcodeBuildDataScanReport> {
                scanned.append(projects);
                XcodeBuildDataScanReport report = nextReport;
                // The scripted report takes over the projects it was asked about, as a scan would.
                // This lets a test predict the complete report that removal should receive.
                report.projects = projects;
                co_return report;
            },
            [this](XcodeBuildDataScanReport report) -> QCoro::Task<XcodeBuildDataRemovalResult> {
                removed.append(report);
                // Reports the given artifacts as removed and adds the scripted failures on top.
                // The two lists are independent, so one removed item can appear beside two
                // failures.
                XcodeBuildDataRemovalResult result{report.artifacts, failures};
                co_return result;
            }));
        context.stores.projectStore = &store;
    }

    XcodeBuildDataArtifact artifact(const QString& path, qint64 bytes, Kind kind, QSet<QUuid> ids) {
        return {path, bytes, kind, std::move(ids)};
    }
    // The key of the offer's buttons, after checking their shape.
    static QString keyOf(const BridgeCommandOutput& output) {
        EXPECT_TRUE(output.message.keyboard);
        // Returns an empty key before any indexing when the keyboard is not one row of two
        // buttons.
        if (!output.message.keyboard || output.message.keyboard->rows.size() != 1 ||
            output.message.keyboard->rows[0].size() != 2)
            return {};
        const auto& row = output.message.keyboard->rows[0];
        // The key is 36 lowercase hexadecimal digits and hyphens, the text form of a UUID without
        // braces.
        const QRegularExpression data("^build-data:(remove|cancel):[0-9a-f-]{36}$");
        EXPECT_TRUE(data.match(row[0].actionID).hasMatch()) << row[0].actionID.toStdString();
        // The prefix "build-data:remove:" has 18 characters and the key 36, which makes 54.
        EXPECT_EQ(row[0].actionID.size(), 54);
        // Both buttons must carry the same key, so that either one settles the same offer.
        EXPECT_EQ(row[1].actionID, QString(row[0].actionID).replace("remove", "cancel"));
        return row[0].actionID.mid(QStringLiteral("build-data:remove:").size());
    }

    InMemorySettingsStore settings;
    // Declared after `settings` because it is constructed from it, and members are initialised in
    // declaration order.
    RemoteProjectStore store{settings, QString()};
    XcodeBuildDataScanReport nextReport;
    QList<XcodeBuildDataRemovalFailure> failures;
    QList<QList<XcodeBuildDataProjectReference>> scanned;
    QList<XcodeBuildDataScanReport> removed;
};

TEST_F(BuildDataCleanupFeatureTest, WithoutProjectsNothingIsScannedAndAnOfferExpires) {
    const auto app = store.addProject(env.root() + "/App");
    ASSERT_TRUE(app);
    // An offer with buttons needs at least one artifact; an empty report would give the
    // already-clean answer and no key.
    nextReport.artifacts = {artifact("/x/DerivedData", 10, Kind::project, {app->id})};
    const QString key = keyOf(*send("/clean_build_data"));
    store.removeProject(app->id);
    // Drops the record of the first scan, so the later check speaks only for the command sent
    // without projects.
    scanned.clear();

    const auto answer = send("/clean_build_data");
    EXPECT_EQ(answer->message,
              plainMessage("No registered projects. Add a project, then run /clean_build_data "
                           "again."));
    EXPECT_EQ(answer->presentation, Presentation::append);
    EXPECT_EQ(answer->callbackToast, std::nullopt);
    EXPECT_TRUE(scanned.isEmpty());
    // The command found no projects, yet it still ended the earlier offer: its old button must not
    // delete anything.
    EXPECT_EQ(tap("build-data:remove:" + key)->message.text, expired);
    EXPECT_TRUE(removed.isEmpty());
}

TEST_F(BuildDataCleanupFeatureTest, ProjectsAreScannedInStoreOrderWithNormalisedPaths) {
    QDir().mkpath(env.root() + "/real");
    // The first project is registered through a symbolic link, while the expected path is built
    // from the link's target. The scan must therefore receive the resolved directory.
    QFile::link(env.root() + "/real", env.root() + "/alias");
    const auto first = store.addProject(env.root() + "/alias", QString("First"));
    const auto second = store.addProject(env.root() + "/Second");
    ASSERT_TRUE(first && second);
    send("/clean_build_data");
    // One scan call covers both projects; a call for each would break the store order check below.
    ASSERT_EQ(scanned.size(), 1);
    EXPECT_EQ(scanned[0], (QList<XcodeBuildDataProjectReference>{
                              {first->id, "First", normalizedBuildDataPath(env.root() + "/real")},
                              {second->id, "Second", normalizedBuildDataPath(env.root() + "/Second")}}));
}

TEST_F(BuildDataCleanupFeatureTest, NothingFoundIsCleanAndCountsIssuesAndAnOfferExpires) {
    const auto app = store.addProject(env.root() + "/App");
    nextReport.artifacts = {artifact("/x/DerivedData", 10, Kind::project, {app->id})};
    const QString key = keyOf(*send("/clean_build_data"));

    // The second command finds nothing and makes no new offer, but it still invalidates the key
    // taken above.
    nextReport.artifacts.clear();
    const auto clean = send("/clean_build_data");
    EXPECT_EQ(clean->message, plainMessage("Build data is already clean. No linked DerivedData, archives, or "
                                           "project build artifacts were found."));
    EXPECT_EQ(tap("build-data:cancel:" + key)->message.text, expired);

    // Issues do not turn an empty result into an offer; they are only counted after the clean
    // message. Two entries give the plural "2 project paths".
    nextReport.issues = {{QUuid::createUuid(), app->id, "Project directory not found: /a"},
                         {QUuid::createUuid(), app->id, "Project directory not found: /b"}};
    EXPECT_EQ(send("/clean_build_data")->message.text,
              "Build data is already clean. No linked DerivedData, archives, or project build artifacts were "
              "found.\n\n2 project paths could not be scanned.");
}

TEST_F(BuildDataCleanupFeatureTest, TheReportCountsItemsKindsProjectsAndIssues) {
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    // One issue is enough for the table: repeated three times it must count as three, since
    // entries are counted and not distinct values.
    const XcodeBuildDataScanIssue issue{QUuid::createUuid(), a, "Project directory not found: /gone"};
    struct Case {
        const char* name;
        QList<XcodeBuildDataArtifact> artifacts;
        QList<XcodeBuildDataScanIssue> issues;
        QString middle; // the lines between the title and the closing note
    };
    // Sizes use decimal units. In the second case 120,000,000 + 3,100,000,000 + 0 + 4,000 bytes
    // make 3,220,004,000, shown as 3.22 GB, while the two DerivedData items alone come to 3.1 GB.
    // Its artifacts are listed out of order to show that the kinds have a fixed order in the text:
    // DerivedData, archives, project data. A kind without items gets no line, but a zero-byte item
    // still counts and reads "Zero KB". Projects are counted once however many items link to them.
    const Case cases[] = {
        {"one item of two projects",
         {artifact("/d/App-1", 2500000, Kind::derivedData, {a, b})},
         {},
         "Found 2.5 MB across 1 item, linked to 2 registered projects.\nDerivedData: 1 item, 2.5 MB"},
        {"every kind, in order, and a zero-byte item",
         {artifact("/p/build/export", 120000000, Kind::project, {a}),
          artifact("/d/App-1", 3100000000, Kind::derivedData, {a}),
          artifact("/a/1/App.xcarchive", 0, Kind::archive, {b}),
          artifact("/d/App-2", 4000, Kind::derivedData, {b})},
         {},
         "Found 3.22 GB across 4 items, linked to 2 registered projects.\nDerivedData: 2 items, 3.1 GB\n"
         "Archives: 1 item, Zero KB\nProject build/export data: 1 item, 120 MB"},
        {"only archives, one issue",
         {artifact("/a/1/App.xcarchive", 1000, Kind::archive, {a})},
         {issue},
         "Found 1 KB across 1 item, linked to 1 registered project.\nArchives: 1 item, 1 KB\n\n"
         "1 project path could not be scanned."},
        {"three issues",
         {artifact("/p/DerivedData", 1, Kind::project, {a})},
         {issue, issue, issue},
         "Found 1 byte across 1 item, linked to 1 registered project.\nProject build/export data: 1 item, 1 "
         "byte\n"
         "\n3 project paths could not be scanned."},
    };
    // Builds the text directly from the lists, without a scan or an offer; the case name
    // identifies a failing row.
    for (const Case& c : cases)
        EXPECT_EQ(BuildDataCleanupFeature::reportText(c.artifacts, c.issues),
                  "Clean build data\n\n" + c.middle + "\n\n" + closingNote)
            << c.name;
}

TEST_F(BuildDataCleanupFeatureTest, DeleteRemovesTheOfferedReportOnce) {
    const auto app = store.addProject(env.root() + "/App");
    nextReport.artifacts = {artifact("/d/App-1", 3000000, Kind::derivedData, {app->id}),
                            artifact("/p/DerivedData", 200000, Kind::project, {app->id})};
    const auto offer = send("/clean_build_data");
    EXPECT_EQ(offer->presentation, Presentation::append);
    EXPECT_TRUE(offer->sideEffects.isEmpty());
    const auto& row = offer->message.keyboard->rows[0];
    // The button repeats the total at stake: 3,000,000 + 200,000 bytes are shown as 3.2 MB.
    EXPECT_EQ(row[0].title, "Delete 3.2 MB");
    EXPECT_EQ(row[0].role, BridgeSurfaceButton::Role::destructive);
    EXPECT_EQ(row[1].title, "Cancel");
    EXPECT_EQ(row[1].role, BridgeSurfaceButton::Role::cancel);
    EXPECT_FALSE(row[0].localizedTitle || row[1].localizedTitle);
    const QString key = keyOf(*offer);
    // Copied before the scripted artifacts are cleared, as it holds what the user was shown.
    const XcodeBuildDataScanReport offered{scanned[0], nextReport.artifacts, {}};

    nextReport.artifacts.clear(); // the disk changed since: the reviewed report is what goes
    const auto done = tap("build-data:remove:" + key);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0], offered);
    EXPECT_EQ(*done,
              commandOutput(plainMessage("Build data cleanup complete.\nRemoved 3.2 MB across 2 items."), {},
                            QString("Build data cleaned."), Presentation::edit));

    // The first tap used up the key, so a repeated one gets the expiry answer and `removed` keeps
    // its single entry.
    const auto again = tap("build-data:remove:" + key);
    EXPECT_EQ(*again,
              commandOutput(plainMessage(expired), {}, QString("Request expired."), Presentation::edit));
    EXPECT_EQ(removed.size(), 1);
}

TEST_F(BuildDataCleanupFeatureTest, CancelAndNewerOffersExpireTheirKeysPerConversation) {
    const auto app = store.addProject(env.root() + "/App");
    nextReport.artifacts = {artifact("/p/DerivedData", 1000, Kind::project, {app->id})};
    const QString first = keyOf(*send("/clean_build_data"));
    // Cancelling edits the offer in place and spends the key, so the Delete button of the same
    // offer has expired too.
    EXPECT_EQ(*tap("build-data:cancel:" + first),
              commandOutput(plainMessage("Build data cleanup canceled."), {}, QString("Canceled."),
                            Presentation::edit));
    EXPECT_EQ(tap("build-data:remove:" + first)->message.text, expired);

    // A conversation holds one open offer: the second command replaces the first, and the older
    // key expires although it was never tapped.
    const QString older = keyOf(*send("/clean_build_data"));
    const QString newer = keyOf(*send("/clean_build_data"));
    EXPECT_NE(older, newer);
    EXPECT_EQ(tap("build-data:remove:" + older)->callbackToast, "Request expired.");
    // The key is valid only where the offer was made. The refused tap must not use it up either,
    // because the same key still works once the conversation is switched back.
    context.conversationID = "chat-2";
    EXPECT_EQ(tap("build-data:remove:" + newer)->message.text, expired);
    context.conversationID = "chat-1";
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_EQ(tap("build-data:remove:" + newer)->callbackToast, "Build data cleaned.");
    EXPECT_EQ(removed.size(), 1);
}

TEST_F(BuildDataCleanupFeatureTest, FailuresAreCountedAndStillCleaned) {
    const auto app = store.addProject(env.root() + "/App");
    nextReport.artifacts = {artifact("/p/DerivedData", 1000, Kind::project, {app->id})};
    // The failures are scripted apart from the single offered artifact, hence 1 removed item of 1
    // KB next to 2 that could not be removed. The messages are not shown, and the toast still
    // reports a finished cleanup.
    failures = {{"/p/x", "Refusing unsafe build data path."}, {"/p/y", "Permission denied"}};
    const auto done = tap("build-data:remove:" + keyOf(*send("/clean_build_data")));
    EXPECT_EQ(done->message.text,
              "Build data cleanup complete.\nRemoved 1 KB across 1 item.\n2 items could not be removed.");
    EXPECT_EQ(done->callbackToast, "Build data cleaned.");
    // With nothing removed the text keeps its shape, using "Zero KB" and the plural "0 items",
    // while a single failure takes the singular.
    EXPECT_EQ(BuildDataCleanupFeature::removalText({}, {{"/p/x", "m"}}),
              "Build data cleanup complete.\nRemoved Zero KB across 0 items.\n1 item could not be removed.");
}

} // namespace
} // namespace corvane::test
