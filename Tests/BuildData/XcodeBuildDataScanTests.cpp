/*
 * Builds small folder trees on disk, runs XcodeBuildDataCleaner::scan over them, and compares the
 * paths, owners, sizes and issues in the report with what was laid out. The fixture holds the
 * trees and one cleaner rooted at the test's home, so each test first creates files, then scans,
 * then reads the report. Most expectations go through a map from path to project ids, which
 * ignores order; the sizing test reads the artifact list directly because order matters there. The
 * tests at the end need no disk and check the byte texts, the artifact kind texts and the path
 * containment rule.
 */
#include "BuildDataTree.h"

#include "BuildData/FormattedByteCount.h"
#include "BuildData/XcodeBuildDataCleaner.h"
#include "Support/TestEnvironment.h"

#include <QMap>
#include <sys/stat.h>

namespace corvane::test {
namespace {

using Kind = XcodeBuildDataArtifactKind;

// The cleaner is given nothing but the home path, while projects reach it as references passed to
// each scan. A test therefore places global data under home and its project folders under a
// separate root, so neither search can stumble on the other's files.
class ScanTest : public IsolatedTest {
protected:
    // A fresh id for each reference lets a test tell owners apart even when paths nest or names
    // repeat.
    XcodeBuildDataProjectReference project(const QString& name, const QString& path) {
        return {QUuid::createUuid(), name, path};
    }
    XcodeBuildDataScanReport scan(const QList<XcodeBuildDataProjectReference>& references) const {
        return cleaner.scan(references);
    }
    // Path → (kind, project ids) of every artifact of one kind, or of all.
    static QMap<QString, QSet<QUuid>> found(const XcodeBuildDataScanReport& report,
                                            std::optional<Kind> kind = std::nullopt) {
        // Keyed by path, so a path reported twice would collapse into one entry. A test that must
        // notice repeats also checks the size of report.artifacts.
        QMap<QString, QSet<QUuid>> paths;
        for (const auto& artifact : report.artifacts)
            if (!kind || artifact.kind == *kind)
                paths.insert(artifact.path, artifact.projectIDs);
        return paths;
    }

    BuildDataTree home{env.home()};
    BuildDataTree projects{env.root() + "/projects"};
    // These two roots have to be the places where the cleaner looks below its home; a tree
    // elsewhere would leave the global tests with nothing to find.
    BuildDataTree derivedData{env.home() + "/Library/Developer/Xcode/DerivedData"};
    BuildDataTree archives{env.home() + "/Library/Developer/Xcode/Archives"};
    XcodeBuildDataCleaner cleaner{normalizedBuildDataPath(env.home())};
};

TEST_F(ScanTest, NoProjectsGiveAnEmptyReport) {
    const auto report = scan({});
    EXPECT_EQ(report, XcodeBuildDataScanReport());
}

// The walk is checked with near misses beside each hit. Names are matched with their case, a plain
// prefix such as "MyDerivedData" is not enough, and an export folder counts only below "build".
TEST_F(ScanTest, TheProjectWalkFindsBuildDataByNameAndPlaceOnly) {
    const auto app = project("App", projects.folder("App"));
    // Dropping the last two parts of ".../DerivedData/Build/x.o" leaves the DerivedData folder,
    // which is what the report names. It lies four levels below the project, the deepest level
    // expected to be found.
    const QString found4 = projects.file("App/a/b/c/DerivedData/Build/x.o").section('/', 0, -3);
    projects.file("App/a/b/c/d/DerivedData/x.o"); // a level too deep
    const QString stale = projects.folder("App/DerivedData.stale.1");
    projects.folder("App/DerivedData.stale.1/DerivedData"); // inside a found folder: not entered
    projects.folder("App/MyDerivedData");
    projects.folder("App/derivedData");
    const QString run = projects.folder("App/RunDerivedData");
    const QString archive = projects.folder("App/Old.xcarchive");
    // Only the file name is cut here, so the expected artifact is "App/build/export" and not the
    // "build" folder around it.
    const QString exported = projects.file("App/build/export/App.ipa").section('/', 0, -2);
    projects.folder("App/build/Intermediates");
    projects.folder("App/other/export");
    const QString inBuild = projects.folder("App/tools/build/DerivedData"); // a "build" folder is walked
    projects.folder("outside/DerivedData");
    // Links are not followed during the walk: neither a link that itself bears the name
    // DerivedData nor a linked folder that contains one may appear, since their data lies outside
    // the project.
    projects.link("App/Linked/DerivedData", projects.path("outside/DerivedData"));
    projects.link("App/LinkedDir", projects.path("outside"));

    const auto report = scan({app});
    const QMap<QString, QSet<QUuid>> expected{{found4, {app.id}},  {stale, {app.id}},    {run, {app.id}},
                                              {archive, {app.id}}, {exported, {app.id}}, {inBuild, {app.id}}};
    EXPECT_EQ(found(report), expected);
    // The same map with the filter set shows that each of these artifacts has the project kind;
    // the unfiltered comparison above would accept any kind.
    EXPECT_EQ(found(report, Kind::project), expected);
    EXPECT_TRUE(report.issues.isEmpty());
}

// Unlike links met in the walk, build/export may be a link, and the report then carries the real
// folder. A caller thus sees the path where the bytes are, not the link.
TEST_F(ScanTest, ALinkedExportFolderIsFoundAtItsTarget) {
    const auto app = project("App", projects.folder("App"));
    const QString target = projects.folder("Exports/App");
    projects.link("App/build/export", target);
    EXPECT_EQ(found(scan({app})), (QMap<QString, QSet<QUuid>>{{target, {app.id}}}));
}

TEST_F(ScanTest, AMissingProjectFolderIsOneIssueAndTheOthersAreScanned) {
    const QString file = projects.file("notes.txt");
    const auto good = project("Good", projects.folder("Good"));
    const QString data = projects.folder("Good/DerivedData");
    // The first path does not exist and the second is a plain file; both count as a missing
    // directory. The trailing slash in the first shows that the message repeats the path as given,
    // not a normalized form.
    for (const QString& path : {projects.root() + "/Nowhere/", file}) {
        const auto missing = project("Missing", path);
        const auto report = scan({missing, good});
        ASSERT_EQ(report.issues.size(), 1) << path.toStdString();
        EXPECT_EQ(report.issues[0].projectID, missing.id);
        EXPECT_EQ(report.issues[0].message, "Project directory not found: " + path);
        EXPECT_FALSE(report.issues[0].id.isNull());
        EXPECT_EQ(found(report), (QMap<QString, QSet<QUuid>>{{data, {good.id}}}));
        // The project without a folder stays in the report's list, in the order passed in,
        // although it contributes no artifacts.
        EXPECT_EQ(report.projects, (QList<XcodeBuildDataProjectReference>{missing, good}));
    }
}

// A global folder belongs to a project when the WorkspacePath in its info.plist lies inside the
// project's folder. The folder's own name, such as "App-abc", plays no part.
TEST_F(ScanTest, GlobalDerivedDataFoldersAreLinkedThroughTheirWorkspace) {
    const auto app = project("App", projects.folder("App"));
    const auto outer = project("Outer", projects.folder("Outer"));
    const auto inner = project("Inner", projects.folder("Outer/Inner"));
    // "App-old" begins with the text "App", so a bare prefix comparison would wrongly hand its
    // data to the App project.
    projects.folder("App-old");
    const QString linked = derivedData.folder("App-abc");
    derivedData.plist("App-abc/info.plist", {{"WorkspacePath", projects.root() + "/App/App.xcodeproj"}},
                      PlistForm::xml);
    derivedData.plist("AppOld-def/info.plist",
                      {{"WorkspacePath", projects.root() + "/App-old/App.xcodeproj"}}, PlistForm::binary);
    // From here to the link come folders that must be left out: no info.plist, a plist with
    // another key, a plist cut off in the middle, and a link to a folder that is already listed.
    derivedData.folder("NoRecord-1");
    derivedData.plist("OtherKey-2/info.plist", {{"Workspace", projects.root() + "/App/App.xcodeproj"}},
                      PlistForm::xml);
    derivedData.file("Corrupt-3/info.plist", "<plist><dict><key>WorkspacePath</key>");
    derivedData.link("Link-4", linked);
    // Inner lies within Outer, so one workspace path is inside both project folders and the
    // artifact carries both ids.
    const QString shared = derivedData.folder("Inner-xyz");
    derivedData.plist("Inner-xyz/info.plist",
                      {{"WorkspacePath", projects.root() + "/Outer/Inner/Inner.xcworkspace"}},
                      PlistForm::binary);

    const auto report = scan({app, outer, inner});
    EXPECT_EQ(found(report, Kind::derivedData),
              (QMap<QString, QSet<QUuid>>{{linked, {app.id}}, {shared, {outer.id, inner.id}}}));
    // The map above is filtered by kind and merges equal paths; the plain count rules out repeats
    // and artifacts of other kinds.
    EXPECT_EQ(report.artifacts.size(), 2);
}

// An archive is matched in two steps. Identifiers are gathered from the project's own files and
// from the apps built in its linked DerivedData, then compared with the identifier recorded in
// each archive. The archive's file name does not count.
TEST_F(ScanTest, ArchivesAreMatchedThroughBundleIdentifiersOnly) {
    const auto app = project("App", projects.folder("App"));
    projects.file("App/App.xcodeproj/project.pbxproj", "PRODUCT_BUNDLE_IDENTIFIER = com.example.app;\n");
    derivedData.plist("App-abc/info.plist", {{"WorkspacePath", projects.root() + "/App/App.xcodeproj"}},
                      PlistForm::xml);
    // Helper keeps its Info.plist under Contents and Widget has it directly in the app folder;
    // both layouts must yield an identifier.
    derivedData.plist("App-abc/Build/Products/Debug/Helper.app/Contents/Info.plist",
                      {{"CFBundleIdentifier", "com.example.helper"}}, PlistForm::xml);
    derivedData.plist("App-abc/Build/Products/Debug-iphoneos/Widget.app/Info.plist",
                      {{"CFBundleIdentifier", "com.example.widget"}}, PlistForm::binary);
    // An app below a hidden folder and a bundle that is not an app give no identifiers, so the
    // Secret and Tool archives made further down must stay unmatched.
    derivedData.plist("App-abc/.hidden/Secret.app/Info.plist", {{"CFBundleIdentifier", "com.example.secret"}},
                      PlistForm::xml);
    derivedData.plist("App-abc/Build/Products/Debug/Tool.bundle/Info.plist",
                      {{"CFBundleIdentifier", "com.example.tool"}}, PlistForm::xml);

    const auto archiveOf = [this](const QString& relative, const QString& identifier, PlistForm form) {
        archives.plist(relative + "/Info.plist",
                       {{"ApplicationProperties", QJsonObject{{"CFBundleIdentifier", identifier}}}}, form);
        return archives.path(relative);
    };
    const QString own = archiveOf("2024-05-01/App 1.xcarchive", "com.example.app", PlistForm::binary);
    const QString helper = archiveOf("2024-05-02/Helper.xcarchive", "com.example.helper", PlistForm::xml);
    const QString widget = archiveOf("2024-05-02/Widget.xcarchive", "com.example.widget", PlistForm::xml);
    // Carries the right identifier but sits directly in Archives instead of in a dated folder, so
    // it is not found.
    archiveOf("Loose.xcarchive", "com.example.app", PlistForm::xml);
    archiveOf("2024-05-02/Secret.xcarchive", "com.example.secret", PlistForm::xml);
    archiveOf("2024-05-02/Tool.xcarchive", "com.example.tool", PlistForm::xml);
    archiveOf("2024-05-02/Other.xcarchive", "com.example.other", PlistForm::binary);
    // Here the identifier is at the top level of the plist and not inside ApplicationProperties,
    // which is the only place it is read from in an archive.
    archives.plist("2024-05-03/Flat.xcarchive/Info.plist", {{"CFBundleIdentifier", "com.example.app"}},
                   PlistForm::xml);

    const auto report = scan({app});
    // QMap returns its keys sorted, so the expected list must be in path order: 05-01 before
    // 05-02, and Helper before Widget.
    EXPECT_EQ(found(report, Kind::archive).keys(), QStringList({own, helper, widget}));
    for (const auto& ids : found(report, Kind::archive))
        EXPECT_EQ(ids, QSet<QUuid>{app.id});
}

TEST_F(ScanTest, BundleIdentifiersComeFromTheSettingAsWritten) {
    struct Case {
        const char* name;
        QByteArray text;
        QSet<QString> identifiers;
    };
    // Identifiers are taken literally and build variables are not expanded.
    // "com.example.$(PRODUCT_NAME)" stops at the dollar sign and leaves "com.example.", while a
    // value that starts with a variable leaves nothing. The last case has a byte that is not valid
    // UTF-8, and the file then yields nothing although a readable identifier stands before it.
    const Case cases[] = {
        {"project.pbxproj",
         "PRODUCT_BUNDLE_IDENTIFIER = com.example.app;\n\t\tPRODUCT_BUNDLE_IDENTIFIER=a.b-c_d;",
         {"com.example.app", "a.b-c_d"}},
        {"project.yml", "settings:\n  PRODUCT_BUNDLE_IDENTIFIER: \"com.example.yml\"\n", {"com.example.yml"}},
        {"Base.xcconfig", "PRODUCT_BUNDLE_IDENTIFIER = com.example.$(PRODUCT_NAME)\n", {"com.example."}},
        {"Variable.xcconfig", "PRODUCT_BUNDLE_IDENTIFIER = $(BASE_ID)\n", {}},
        {"Broken.xcconfig", "PRODUCT_BUNDLE_IDENTIFIER = com.example.broken \xff\n", {}},
    };
    for (const Case& c : cases) {
        const QString file = projects.file(QStringLiteral("defs/") + c.name, c.text);
        EXPECT_EQ(XcodeBuildDataCleaner::projectBundleIdentifiers({file}), c.identifiers) << c.name;
    }
    // A path that cannot be read gives an empty set and no failure.
    EXPECT_TRUE(XcodeBuildDataCleaner::projectBundleIdentifiers({projects.root() + "/defs/none"}).isEmpty());
}

// Measures the space a file takes on disk, as st_blocks counts units of 512 bytes: 8 blocks are
// 4096 bytes. lstat measures a link itself and not its target; a path that cannot be read gives
// -1.
qint64 allocated(const QString& path) {
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? qint64(status.st_blocks) * 512 : -1;
}

TEST_F(ScanTest, SizesAreAllocatedBlocksAndOrderIsLargestThenFileBrowserOrder) {
    const auto app = project("Sized", projects.folder("Sized"));
    const QString big = projects.file("Sized/DerivedData/Build/big.o", QByteArray(100000, 'x'));
    const QString small = projects.file("Sized/DerivedData/.hidden", "12345");
    // With equal content App2 and App10 tie on size, so their order comes from the name. Numbers
    // compare by value, 2 before 10, where plain text order would put App10 first.
    const QString app2 = projects.file("Sized/App2.xcarchive/Info.plist", "tiny").section('/', 0, -2);
    projects.file("Sized/App10.xcarchive/Info.plist", "tiny");
    const QString app10 = projects.path("Sized/App10.xcarchive");
    const QString links = projects.folder("Sized/RunDerivedData");
    // Both links lead to data that is already counted in DerivedData. Following either would make
    // this folder large and move it up the list, instead of last with zero bytes.
    projects.link("Sized/RunDerivedData/big", big);
    projects.link("Sized/RunDerivedData/folder", projects.path("Sized/DerivedData"));

    const auto report = scan({app});
    ASSERT_EQ(report.artifacts.size(), 4);
    EXPECT_EQ(report.artifacts[0].path, projects.path("Sized/DerivedData"));
    // The hidden file is part of the sum, so sizing must not skip names that start with a dot.
    EXPECT_EQ(report.artifacts[0].byteCount, allocated(big) + allocated(small));
    EXPECT_NE(allocated(small), 5) << "the fixture's file system must allocate whole blocks";
    EXPECT_EQ(report.artifacts[1].path, app2);
    EXPECT_EQ(report.artifacts[2].path, app10);
    // Confirms the tie; with different sizes the two order checks above would say nothing about
    // names.
    EXPECT_EQ(report.artifacts[1].byteCount, report.artifacts[2].byteCount);
    EXPECT_EQ(report.artifacts[3].path, links);
    EXPECT_EQ(report.artifacts[3].byteCount, 0);
}

// The flag is set before the scan begins, so even a folder that would match is not reported. The
// list of projects is still filled in.
TEST_F(ScanTest, ACancelledScanStopsWithoutSizing) {
    const auto app = project("App", projects.folder("App"));
    projects.file("App/DerivedData/x.o");
    CancellationFlag cancel;
    cancel.cancel();
    const auto report = cleaner.scan({app}, cancel);
    EXPECT_TRUE(report.artifacts.isEmpty());
    EXPECT_EQ(report.projects.size(), 1);
}

// Units step by 1000. KB is written whole, MB with up to one decimal and GB with up to two,
// without trailing zeros: 12345678 gives 12.3 MB and 3200000000 gives 3.2 GB. Halves round away
// from zero, so 1500 gives 2 KB and -1500 gives -2 KB. 999999 would round to 1000 KB and moves up
// to 1 MB instead.
TEST(BuildDataTexts, ByteCountsReadAsFileBrowsersWriteThem) {
    const std::pair<qint64, const char*> cases[] = {
        {0, "Zero KB"},          {1, "1 byte"},     {999, "999 bytes"},      {1000, "1 KB"},
        {1499, "1 KB"},          {1500, "2 KB"},    {999499, "999 KB"},      {999999, "1 MB"},
        {12345678, "12.3 MB"},   {1000000, "1 MB"}, {3210000000, "3.21 GB"}, {3200000000, "3.2 GB"},
        {2000000000000, "2 TB"}, {-1500, "-2 KB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formattedByteCount(bytes), text) << bytes;
}

TEST(BuildDataTexts, ArtifactKindsReadAndWriteTheirRawTexts) {
    for (const Kind kind : {Kind::project, Kind::derivedData, Kind::archive})
        EXPECT_EQ(parseXcodeBuildDataArtifactKind(toString(kind)), kind);
    EXPECT_EQ(toString(Kind::derivedData), "derivedData");
    // Parsing is exact: the folder's spelling with a capital D and a plural form are both refused
    // with nullopt, not mapped to the nearest kind.
    EXPECT_EQ(parseXcodeBuildDataArtifactKind("DerivedData"), std::nullopt);
    EXPECT_EQ(parseXcodeBuildDataArtifactKind("archives"), std::nullopt);
}

// Paths are cleaned before they are compared. "/a/b/../bc" starts with the text "/a/b/" but
// becomes "/a/bc", which is outside, while "/a/b/x/../c" becomes "/a/b/c" and stays inside. The
// root counts as inside itself, and a slash at its end changes nothing.
TEST(BuildDataPaths, ContainmentNeedsASlashAfterTheRoot) {
    EXPECT_TRUE(isPathInside("/a/b", "/a/b"));
    EXPECT_TRUE(isPathInside("/a/b/c", "/a/b/"));
    EXPECT_TRUE(isPathInside("/a/b/x/../c", "/a/b"));
    EXPECT_FALSE(isPathInside("/a/bc", "/a/b"));
    EXPECT_FALSE(isPathInside("/a/b/../bc", "/a/b"));
    EXPECT_TRUE(isPathInside("/anything", "/"));
}

} // namespace
} // namespace corvane::test
