/*
 * Drives the task plan form through row edits, removals and focus moves, and checks the command
 * text it produces. The tests take row ids from tasks() and hand them back to setTitle, setProfile
 * and removeTask, since positions shift as rows come and go. One further test pins which typed
 * text opens the form.
 */
#include "TaskPlans/TaskPlanForm.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Dereferences the lookup unchecked, so the id has to be one that withExactID knows.
WorkProfile profile(const char* id) {
    return *WorkProfile::withExactID(QString::fromLatin1(id));
}

TEST(TaskPlanForm, StartsWithOneEmptyFocusableRowAndNothingToSubmit) {
    TaskPlanForm form(profile("developer"));
    ASSERT_EQ(form.tasks().size(), 1);
    EXPECT_EQ(form.tasks().first().profile, profile("developer"));
    EXPECT_FALSE(form.canRemove());
    EXPECT_FALSE(form.canStart());
    form.focusFirstTask();
    EXPECT_EQ(form.focusedTaskID(), form.tasks().first().id);

    form.setTitle(form.tasks().first().id, "  \n ");
    form.setAutoApproveRequests(true);
    // Blanks and a line break do not count as a title, and the flag alone yields no command
    // either.
    EXPECT_EQ(form.commandText(), "");
}

TEST(TaskPlanForm, CommandTextListsTitledRowsInOrderBehindTheFlag) {
    TaskPlanForm form(profile("developer"));
    const QUuid first = form.tasks()[0].id;
    form.setProfile(first, profile("architect"));
    form.setTitle(first, "  Design  the API ");
    form.addTask();
    form.addTask();
    const QUuid third = form.tasks()[2].id;
    EXPECT_EQ(form.tasks()[1].profile, profile("developer")) << "a new row takes the initial profile";
    EXPECT_EQ(form.focusedTaskID(), third);
    form.setTitle(third, "Build it");
    // The second row has no title and is left out; titles lose their outer blanks, while the
    // double space inside the first stays.
    EXPECT_EQ(form.commandText(),
              "/task_plan\n[profile:architect] Design  the API\n[profile:developer] Build it");
    form.setAutoApproveRequests(true);
    EXPECT_EQ(
        form.commandText(),
        "/task_plan\n--auto-approve\n[profile:architect] Design  the API\n[profile:developer] Build it");
}

TEST(TaskPlanForm, RemovingMovesTheFocusToTheFirstRowAndKeepsTheLastRow) {
    TaskPlanForm form(profile("default"));
    form.addTask();
    const QUuid first = form.tasks()[0].id;
    const QUuid second = form.tasks()[1].id;
    EXPECT_TRUE(form.canRemove());
    form.removeTask(first);
    ASSERT_EQ(form.tasks().size(), 1);
    EXPECT_EQ(form.tasks()[0].id, second);
    EXPECT_EQ(form.focusedTaskID(), second);
    EXPECT_FALSE(form.canRemove());
    // The sole row left cannot be removed: the call leaves the list at one.
    form.removeTask(second);
    EXPECT_EQ(form.tasks().size(), 1);
}

TEST(TaskPlanForm, OnlyTheBareCommandOpensTheForm) {
    EXPECT_TRUE(opensTaskPlanForm("/task_plan"));
    EXPECT_TRUE(opensTaskPlanForm(" \n/task_plan \n"));
    EXPECT_FALSE(opensTaskPlanForm("/TASK_PLAN"));
    EXPECT_FALSE(opensTaskPlanForm("/task_plan a"));
    EXPECT_FALSE(opensTaskPlanForm("/task_plan_resume"));
}

} // namespace
} // namespace corvane::test
