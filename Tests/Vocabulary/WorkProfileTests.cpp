/*
 * Checks the catalogue of work profiles, the prompt block made from a profile, the lookups, and
 * the file that keeps the selected profile. The lookups differ in how they treat an unknown id:
 * withID falls back to the default profile and withExactID gives nullopt. Text typed by a user
 * goes through matching instead. The selection test works on a real file and so runs in an
 * isolated fixture.
 */
#include "Vocabulary/WorkProfile.h"

#include "Platform/AppDataDirectory.h"
#include "Support/TestEnvironment.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace corvane;

TEST(WorkProfile, CatalogueOrderAndTitles) {
    QStringList ids, titles, shortTitles;
    for (const WorkProfile& profile : WorkProfile::all()) {
        ids << profile.id;
        titles << profile.title;
        shortTitles << profile.shortTitle;
        // Every role profile has exactly three instruction lines, the default none.
        EXPECT_EQ(profile.instructions.isEmpty() ? 0 : profile.instructions.split('\n').size(),
                  profile.id == "default" ? 0 : 3)
            << qPrintable(profile.id);
    }
    EXPECT_EQ(ids,
              QStringList({"default", "owner", "planner", "architect", "developer", "designer", "reviewer"}));
    EXPECT_EQ(titles, QStringList({"기본", "오너", "기획", "설계", "구현", "디자인", "리뷰"}));
    EXPECT_EQ(shortTitles, QStringList({"Default", "Owner", "Plan", "Arch", "Dev", "Design", "Review"}));
    EXPECT_EQ(WorkProfile::withExactID("designer")->summary,
              "사용 흐름, 시각적 완성도, 상태 피드백을 우선합니다.");
}

TEST(WorkProfile, PromptBlocks) {
    // Without instructions there is no block at all, not even its heading.
    EXPECT_EQ(WorkProfile::defaultProfile().promptBlock(), std::nullopt);
    EXPECT_EQ(WorkProfile::withID(QString("reviewer")).promptBlock(),
              QString("[Corvane work profile]\n"
                      "- Active profile: 리뷰\n"
                      "- Prioritize bugs, regressions, unclear state transitions, and missing tests.\n"
                      "- Findings should be concrete and tied to observable behavior or source locations.\n"
                      "- Avoid rewriting unless the fix is clearly scoped."));
    WorkProfile padded = WorkProfile::defaultProfile();
    // The default profile gets a block once it has instructions, so the text decides and not the
    // id. Whitespace around the instructions is trimmed, leaving just the one line.
    padded.instructions = "  \n- line\n ";
    EXPECT_EQ(padded.promptBlock(), QString("[Corvane work profile]\n- Active profile: 기본\n- line"));
}

TEST(WorkProfile, Lookups) {
    EXPECT_EQ(WorkProfile::withID(QString("Owner")).id, "default");
    EXPECT_EQ(WorkProfile::withID(std::nullopt).id, "default");
    EXPECT_EQ(WorkProfile::withID(QString("architect")).id, "architect");
    EXPECT_EQ(WorkProfile::withExactID("Owner"), std::nullopt);

    // Outer whitespace and letter case are ignored, but the rest must equal a whole id, title or
    // short title: dev is the short title of developer, and 리뷰 the title of reviewer. A space
    // inside, part of a title, or a word found only in a summary matches nothing.
    const std::vector<std::pair<QString, std::optional<QString>>> typed = {
        {" Owner ", "owner"},         {"리뷰", "reviewer"},         {"dev", "developer"}, {"PLAN", "planner"},
        {"\nDESIGNER\t", "designer"}, {"de v", std::nullopt},       {"리", std::nullopt}, {"", std::nullopt},
        {"arch itect", std::nullopt}, {"우선합니다", std::nullopt},
    };
    for (const auto& [text, id] : typed) {
        const auto found = WorkProfile::matching(text);
        EXPECT_EQ(found ? std::optional<QString>(found->id) : std::nullopt, id) << qPrintable(text);
    }
}

// Supplies env, whose data directory holds the selection file.
class WorkProfileSelectionTest : public test::IsolatedTest {};

TEST_F(WorkProfileSelectionTest, SelectionFile) {
    // Has to come before the first save: with no file there is no selection, which is nullopt and
    // not the default id.
    EXPECT_EQ(loadSelectedWorkProfileID(), std::nullopt);

    // An unknown id is replaced before saving, so the file gets default and not nobody.
    EXPECT_EQ(saveSelectedWorkProfile("nobody")->id, "default");
    EXPECT_EQ(readAppDataTextFile("bridge.selectedWorkProfile.txt"), QString("default"));

    // The newline at the end is trimmed on reading, or the id would not match a profile.
    writeAppDataTextFile("architect\n", "bridge.selectedWorkProfile.txt");
    EXPECT_EQ(loadSelectedWorkProfileID(), QString("architect"));
    EXPECT_EQ(WorkProfile::withID(loadSelectedWorkProfileID()).id, "architect");

    // A file with only whitespace counts as no selection.
    writeAppDataTextFile(" \n", "bridge.selectedWorkProfile.txt");
    EXPECT_EQ(loadSelectedWorkProfileID(), std::nullopt);

    saveSelectedWorkProfile("owner");
    // Reads the raw bytes, because loading trims the text and would hide a newline written after
    // the id.
    QFile file(env.dataDirectory() + "/bridge.selectedWorkProfile.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("owner"));
}
