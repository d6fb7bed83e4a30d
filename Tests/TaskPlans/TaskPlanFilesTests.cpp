/*
 * Checks how task plan files are written, found again and matched to a path the user names,
 * against real files in a temporary home. The fixture lays out a project folder and a sibling
 * whose name starts the same, and its helper writes plans with a chosen age. One test writes a
 * plan and changes its status, the next adds candidates step by step and asks for the latest
 * unfinished one after each step, and the last runs a table of path arguments through the
 * resolver.
 */
#include "Support/TestEnvironment.h"
#include "TaskPlans/TaskPlanFiles.h"
#include "TaskPlans/TaskPlanText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in QString's own
// namespace, the global one; a failed check then shows the text in quotes.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace corvane::test {
namespace {

class TaskPlanFilesTest : public IsolatedTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(folder));
        // The sibling's path begins with the project's own ("/app-x" against "/app"), so a check
        // that compares bare string prefixes would take its files for the project's.
        ASSERT_TRUE(QDir().mkpath(env.root() + "/app-x/.corvane/task-plans"));
    }

    // A plan file written `ageSeconds` ago.
    QString plan(const QString& name, const QString& text, int ageSeconds = 0, const QString& in = {}) {
        const QString path = (in.isEmpty() ? folder : in) + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        // Bytes still buffered here would be written when the file closes and move its
        // modification time back to now, undoing the age set next.
        file.flush();
        file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                         QFileDevice::FileModificationTime);
        return path;
    }

    // `env` belongs to the base class and is built before these members, so its root is ready for
    // their initialisers.
    const RemoteProject project{QUuid::createUuid(), "app", env.root() + "/app", {}, {}};
    const QString folder = env.root() + "/app/.corvane/task-plans";
};

TEST_F(TaskPlanFilesTest, NewPlanIsWrittenUnderTheProjectWithItsNamePattern) {
    // With the folder that SetUp made gone, the write has to create it itself.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    const auto written = writeNewTaskPlan(project, {{"a", WorkProfile::defaultProfile(), false}}, false,
                                          TaskPlanStatus::running);
    ASSERT_TRUE(written) << written.error().description().toStdString();
    EXPECT_TRUE(QRegularExpression("/app/\\.corvane/task-plans/task-plan-\\d{8}-\\d{6}-[0-9a-f]{8}\\.md$")
                    .match(*written)
                    .hasMatch())
        << written->toStdString();
    EXPECT_EQ(readTaskPlanStatus(*written), "running");
    EXPECT_EQ(taskPlanDisplayPath(*written, project), ".corvane/task-plans/" + written->section(u'/', -1));
    // A path outside the project is shown unchanged.
    EXPECT_EQ(taskPlanDisplayPath("/elsewhere/p.md", project), "/elsewhere/p.md");

    setTaskPlanStatus(TaskPlanStatus::paused, *written);
    EXPECT_EQ(readTaskPlanStatus(*written), "paused");

    // A file where the folder should be: the error says so, nothing is thrown away.
    const RemoteProject blocked{QUuid::createUuid(), "b", env.root() + "/blocked", {}, {}};
    ASSERT_TRUE(QDir().mkpath(blocked.path));
    plan(".corvane", "not a folder", 0, blocked.path);
    EXPECT_FALSE(writeNewTaskPlan(blocked, {}, false, TaskPlanStatus::running));
}

TEST_F(TaskPlanFilesTest, LatestUnfinishedIsTheNewestResumablePlanWithAnOpenItem) {
    EXPECT_EQ(latestUnfinishedTaskPlan(project, WorkProfile::defaultProfile()).value(), std::nullopt);
    plan("old.md", "Status: paused\n- [ ] a", 500);
    // The expected answer at 400 seconds: only old.md (500) is older, and each newer file below
    // fails on one point, such as its status, its extension or having no open item.
    const QString running = plan("running.md", "Status: running\n- [x] a\n- [ ] b", 400);
    plan("done-but-paused.md", "Status: paused\n- [x] a", 300);
    plan("complete.md", "Status: complete\n- [ ] a", 200);
    plan("draft.md", "Status: draft\n- [ ] a", 100);
    plan("cancelled.md", "Status: cancelled\n- [ ] a", 50);
    plan("notes.txt", "Status: paused\n- [ ] a", 10);
    plan(".hidden.md", "Status: paused\n- [ ] a", 5);
    {
        // The bytes 0xff 0xfe are never valid UTF-8. The file is newer than running.md, yet it
        // must neither win nor make the lookup fail; the block closes it before the lookup reads.
        QFile broken(folder + "/broken.md");
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("Status: paused\n- [ ] \xff\xfe");
    }
    EXPECT_EQ(latestUnfinishedTaskPlan(project, WorkProfile::defaultProfile()).value(), running);

    // A plan without a status line counts as resumable.
    const QString noStatus = plan("no-status.md", "- [ ] a", 0);
    EXPECT_EQ(latestUnfinishedTaskPlan(project, WorkProfile::defaultProfile()).value(), noStatus);

    // A link in the folder that leads out of it is no plan of this project.
    ASSERT_TRUE(QFile::link(plan("outside.md", "- [ ] a", 0, env.root() + "/app-x/.corvane/task-plans"),
                            folder + "/link.md"));
    EXPECT_EQ(latestUnfinishedTaskPlan(project, WorkProfile::defaultProfile()).value(), noStatus);
}

TEST_F(TaskPlanFilesTest, ANamedPlanIsAnyFileThatLiesInsideTheProject) {
    const QString inside = plan("p.md", "- [ ] a");
    const QString sibling = plan("p.md", "- [ ] a", 0, env.root() + "/app-x/.corvane/task-plans");
    const QString loose = plan("loose.md", "- [ ] a", 0, project.path);
    ASSERT_TRUE(QDir().mkpath(project.path + "/docs"));
    const QString docs = plan("plan.md", "- [ ] a", 0, project.path + "/docs");
    ASSERT_TRUE(QFile::link(sibling, folder + "/escape.md"));
    ASSERT_TRUE(QFile::link(docs, project.path + "/shortcut.md"));
    ASSERT_TRUE(QFile::link(env.root() + "/app-x/.corvane/task-plans", project.path + "/.corvane/x"));

    // An empty `resolved` means the argument must be refused.
    struct Case {
        QString argument;
        std::optional<QString> resolved;
    };
    // The three "../" rows reach app-x from different bases: three steps up from the plan folder,
    // two from .corvane, one from the project, so none of these may serve as a way out.
    const Case cases[] = {
        {"p.md", inside},
        {".corvane/task-plans/p.md", inside},
        {"./p.md", inside},
        {inside, inside},
        {project.path + "/./.corvane/../.corvane/task-plans/p.md", inside},
        {"docs/plan.md", docs},
        {project.path + "/loose.md", loose},
        {"./shortcut.md", project.path + "/shortcut.md"}, // a link that stays inside the project
        {".corvane/task-plans", folder},
        {"missing.md", std::nullopt},
        {"loose.md", std::nullopt}, // a bare name is looked for in the plan folder only
        {"../../../app-x/.corvane/task-plans/p.md", std::nullopt},
        {"../../app-x/.corvane/task-plans/p.md", std::nullopt},
        {"../app-x/.corvane/task-plans/p.md", std::nullopt},
        {sibling, std::nullopt},
        {"escape.md", std::nullopt},
        {".corvane/x/p.md", std::nullopt},
        {project.path, std::nullopt},
        {"/etc/passwd", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveTaskPlanFile(c.argument, project), c.resolved) << c.argument.toStdString();
}

} // namespace
} // namespace corvane::test
