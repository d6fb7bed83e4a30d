/*
 * Checks on a real directory tree what the cleaner deletes, what it refuses and what it leaves
 * alone. Most tests build a project, scan it and pass the report to remove(), then compare the
 * result with what is still on disk; the guard test writes its report by hand to reach paths a
 * scan need not produce. A refusal shows up as a failure entry with a fixed message, while the
 * folder stays in place.
 */
#include "BuildDataTree.h"

#include "BuildData/BuildDataFileSystem.h"
#include "BuildData/XcodeBuildDataCleaner.h"
#include "Support/TestEnvironment.h"

#include <QFileInfo>

namespace corvane::test {
namespace {

using Kind = XcodeBuildDataArtifactKind;

class RemovalTest : public IsolatedTest {
protected:
    static bool present(const QString& path) {
        // exists() follows links and is false for a dangling one, so the link test is needed to
        // notice a link that was left behind.
        return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
    }

    // Projects sit beside the home folder, while the two Xcode trees sit inside the home given to
    // the cleaner. Constructing the trees already creates their root folders, even for tests that
    // put nothing in them.
    BuildDataTree projects{env.root() + "/projects"};
    BuildDataTree derivedData{env.home() + "/Library/Developer/Xcode/DerivedData"};
    BuildDataTree archives{env.home() + "/Library/Developer/Xcode/Archives"};
    XcodeBuildDataCleaner cleaner{normalizedBuildDataPath(env.home())};
};

TEST_F(RemovalTest, AScannedReportIsRemovedOnceAndASecondRunFindsNothing) {
    const XcodeBuildDataProjectReference app{QUuid::createUuid(), "App", projects.folder("App")};
    projects.file("App/App.xcodeproj/project.pbxproj", "PRODUCT_BUNDLE_IDENTIFIER = com.example.app;");
    projects.file("App/DerivedData/Build/x.o");
    projects.file("App/build/export/App.ipa");
    // WorkspacePath ties this folder to the project; the archive below is tied to it by the bundle
    // identifier written into project.pbxproj above.
    derivedData.plist("App-abc/info.plist", {{"WorkspacePath", projects.root() + "/App/App.xcodeproj"}},
                      PlistForm::binary);
    archives.plist("2024-05-01/App.xcarchive/Info.plist",
                   {{"ApplicationProperties", QJsonObject{{"CFBundleIdentifier", "com.example.app"}}}},
                   PlistForm::xml);
    const QString source = projects.file("App/Sources/main.swift");

    const auto report = cleaner.scan({app});
    // Four artifacts: the project's DerivedData and build/export, the App-abc workspace folder and
    // the archive.
    ASSERT_EQ(report.artifacts.size(), 4);
    const auto first = cleaner.remove(report);
    EXPECT_EQ(first.removedArtifacts, report.artifacts);
    EXPECT_TRUE(first.failures.isEmpty());
    for (const auto& artifact : report.artifacts)
        EXPECT_FALSE(present(artifact.path)) << artifact.path.toStdString();
    EXPECT_TRUE(present(source));
    // Only the artifact itself goes: build outlives its export folder, and the day folder outlives
    // its archive.
    EXPECT_TRUE(present(projects.path("App/build")));
    EXPECT_TRUE(present(archives.path("2024-05-01")));

    // Paths that are already gone count neither as removed nor as failed, so replaying an old
    // report gives an empty result.
    EXPECT_EQ(cleaner.remove(report), XcodeBuildDataRemovalResult());
    EXPECT_EQ(cleaner.remove(XcodeBuildDataScanReport{{app}, {}, {}}), XcodeBuildDataRemovalResult());
}

TEST_F(RemovalTest, TheGuardRemovesOnlyTheShapeAndPlaceOfEachKind) {
    const XcodeBuildDataProjectReference app{QUuid::createUuid(), "App", projects.folder("App")};
    const XcodeBuildDataProjectReference other{QUuid::createUuid(), "Other", projects.folder("Other")};
    const QUuid unknown = QUuid::createUuid();
    projects.folder("outside/DerivedData");
    // `removed` is the expected verdict: true means deleted and listed as removed, false means
    // still on disk and listed as a failure.
    struct Case {
        const char* name;
        XcodeBuildDataArtifact artifact;
        bool removed;
    };
    // Creating the folders is part of filling the table, so all of them exist before remove()
    // runs. Rows marked false differ from an accepted one in depth, place, name or owner: App-abc
    // directly below the DerivedData root passes, App-def/Build one level deeper does not. For
    // project folders one matching owner is enough, as the row listing both `other` and `app`
    // shows.
    const Case cases[] = {
        {"workspace folder", {derivedData.folder("App-abc"), 1, Kind::derivedData, {app.id}}, true},
        {"inside a workspace folder",
         {derivedData.folder("App-def/Build"), 1, Kind::derivedData, {app.id}},
         false},
        {"workspace folder elsewhere",
         {projects.path("outside/DerivedData"), 1, Kind::derivedData, {app.id}},
         false},
        {"archive of a day", {archives.folder("2024-05-01/App.xcarchive"), 1, Kind::archive, {app.id}}, true},
        {"archive without a day", {archives.folder("Loose.xcarchive"), 1, Kind::archive, {app.id}}, false},
        {"other bundle of a day",
         {archives.folder("2024-05-01/App.folder"), 1, Kind::archive, {app.id}},
         false},
        {"export folder", {projects.folder("App/build/export"), 1, Kind::project, {app.id}}, true},
        {"project DerivedData",
         {projects.folder("App/DerivedData"), 1, Kind::project, {other.id, app.id}},
         true},
        {"build folder", {projects.folder("App/build"), 1, Kind::project, {app.id}}, false},
        {"source folder", {projects.folder("App/Sources"), 1, Kind::project, {app.id}}, false},
        {"another project's folder",
         {projects.folder("App/a/RunDerivedData"), 1, Kind::project, {other.id}},
         false},
        {"unknown project", {projects.folder("App/b/RunDerivedData"), 1, Kind::project, {unknown}}, false},
        {"link to a folder outside",
         {projects.link("App/c/DerivedData", projects.path("outside/DerivedData")),
          1,
          Kind::project,
          {app.id}},
         false},
    };
    XcodeBuildDataScanReport report{{app, other}, {}, {}};
    for (const Case& c : cases)
        report.artifacts.append(c.artifact);
    // The report's own text of a path comes back in a failure, not the resolved one.
    report.artifacts[1].path = derivedData.root() + "/./App-def/Build/";

    const auto result = cleaner.remove(report);
    QStringList removed, refused;
    for (const auto& artifact : result.removedArtifacts)
        removed.append(artifact.path);
    for (const auto& failure : result.failures) {
        EXPECT_EQ(failure.message, "Refusing unsafe build data path.") << failure.path.toStdString();
        refused.append(failure.path);
    }
    // Row i of the table matches artifact i of the report, since they were appended in order. The
    // path is read from the report because row 1 was respelled there.
    for (qsizetype i = 0; i < report.artifacts.size(); ++i) {
        const Case& c = cases[i];
        const QString& path = report.artifacts[i].path;
        EXPECT_EQ(removed.contains(path), c.removed) << c.name;
        EXPECT_EQ(refused.contains(path), !c.removed) << c.name;
        EXPECT_EQ(present(normalizedBuildDataPath(path)), !c.removed) << c.name;
    }
    // The refused link points here, so its target must survive as well.
    EXPECT_TRUE(present(projects.path("outside/DerivedData")));
    // Each artifact ends up in exactly one list: 4 removed and 9 refused make the 13 rows.
    EXPECT_EQ(result.removedArtifacts.size() + result.failures.size(), report.artifacts.size());
}

TEST_F(RemovalTest, GlobalFoldersLinkedToAnotherVolumeAreScannedButNotRemoved) {
    const XcodeBuildDataProjectReference app{QUuid::createUuid(), "App", projects.folder("App")};
    BuildDataTree volume{env.root() + "/volume"};
    // The fixture has already made a real folder here, and symlink() fails when the name is taken.
    ASSERT_TRUE(QDir(derivedData.root()).removeRecursively());
    volume.plist("DerivedData/App-abc/info.plist",
                 {{"WorkspacePath", projects.root() + "/App/App.xcodeproj"}}, PlistForm::xml);
    // The leading ../ climbs from the volume to the home folder beside it, which relies on the
    // home being named `home` under the test root.
    volume.link("../home/Library/Developer/Xcode/DerivedData", volume.path("DerivedData"));

    const auto report = cleaner.scan({app});
    ASSERT_EQ(report.artifacts.size(), 1);
    // The scan reports where the folder really lies, on the volume. That place is not below the
    // home's DerivedData, and remove() refuses it.
    EXPECT_EQ(report.artifacts[0].path, volume.path("DerivedData/App-abc"));
    const auto result = cleaner.remove(report);
    EXPECT_TRUE(result.removedArtifacts.isEmpty());
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_EQ(result.failures[0].message, "Refusing unsafe build data path.");
    EXPECT_TRUE(present(volume.path("DerivedData/App-abc/info.plist")));
}

TEST_F(RemovalTest, ALinkedExportFolderGoesOnlyWhenItsTargetIsTheProjectsOwn) {
    const XcodeBuildDataProjectReference inside{QUuid::createUuid(), "Inside", projects.folder("Inside")};
    const XcodeBuildDataProjectReference outside{QUuid::createUuid(), "Outside", projects.folder("Outside")};
    // section() drops the last part, so .../DerivedData/App.ipa yields the folder .../DerivedData.
    const QString ownTarget = projects.file("Inside/Products/DerivedData/App.ipa").section('/', 0, -2);
    projects.link("Inside/build/export", ownTarget);
    // Shared lies next to both projects and belongs to neither.
    const QString foreignTarget = projects.file("Shared/export/App.ipa").section('/', 0, -2);
    projects.link("Outside/build/export", foreignTarget);

    const auto report = cleaner.scan({inside, outside});
    const auto result = cleaner.remove(report);
    // Both results carry the link's target as their path, not build/export. The target inside the
    // project is accepted, the one in Shared is refused.
    ASSERT_EQ(result.removedArtifacts.size(), 1);
    EXPECT_EQ(result.removedArtifacts[0].path, ownTarget);
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_EQ(result.failures[0].path, foreignTarget);
    EXPECT_TRUE(present(foreignTarget + "/App.ipa"));
}

TEST_F(RemovalTest, RemovingAFolderDeletesLinksInsideItButNotWhatTheyPointAt) {
    const XcodeBuildDataProjectReference app{QUuid::createUuid(), "App", projects.folder("App")};
    const QString kept = projects.file("Keep/important.txt");
    // One link to a folder and one to a file, both leading to the same kept file outside the
    // project.
    projects.link("App/DerivedData/keep-link", projects.path("Keep"));
    projects.link("App/DerivedData/file-link", kept);

    const auto result = cleaner.remove(cleaner.scan({app}));
    ASSERT_EQ(result.removedArtifacts.size(), 1);
    EXPECT_FALSE(present(projects.path("App/DerivedData")));
    // Would fail if the recursive delete went through the folder link instead of unlinking it.
    EXPECT_TRUE(present(kept));
}

} // namespace
} // namespace corvane::test
