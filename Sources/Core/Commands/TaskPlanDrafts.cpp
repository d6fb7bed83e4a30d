/*
 * Carries out the run and cancel buttons of a proposed plan. Both look the draft up through
 * pendingDraft, which accepts a file only while its status is still draft, and both then write a
 * new status that ends the pending state. Running also takes a claim on the file and awaits the
 * turn loop, whose outcome replaces the tapped message.
 */
#include "Commands/TaskPlanDrafts.h"

#include "Commands/FeatureOutputs.h"
#include "Commands/TaskPlanResume.h"
#include "Commands/TaskPlanRuns.h"
#include "Commands/TaskPlanStart.h"
#include "Commands/TaskPlanTurnLoop.h"
#include "TaskPlans/TaskPlanFiles.h"
#include "TaskPlans/TaskPlanText.h"

namespace corvane {

namespace {

const QString notPendingText = QStringLiteral("Task plan draft was not found or is no longer pending.");

BridgeCommandOutput answer(BridgeSurfaceMessage message, BridgeCommandOutput::Presentation presentation) {
    return commandOutput(std::move(message), {}, std::nullopt, presentation);
}

BridgeCommandOutput replaceDraft(const QString& text) {
    return answer(plainMessage(text), BridgeCommandOutput::Presentation::edit);
}

// The draft file the id names, while it is still a draft.
std::optional<QString> pendingDraft(const QString& draftID, const RemoteProject& project) {
    const auto file = resolveTaskPlanFile(draftID, project);
    // A plan with another status, such as running or cancelled, is treated just like a file that
    // cannot be resolved.
    if (!file || readTaskPlanStatus(*file) != toString(TaskPlanStatus::draft))
        return std::nullopt;
    return file;
}

} // namespace

QCoro::Task<BridgeCommandOutput> runTaskPlanDraft(QString draftID, CommandContext context,
                                                  TaskPlanRuns& runs) {
    const auto project = selectedTaskPlanProject(context);
    // This answer is appended, while the others edit the message, so the draft and its buttons
    // stay and can be tapped again once a project is selected.
    if (!project)
        co_return answer(plainMessage(QStringLiteral(
                             "Select a project before running this task draft. Run /projects first.")),
                         BridgeCommandOutput::Presentation::append);
    const auto file = pendingDraft(draftID, *project);
    if (!file)
        co_return replaceDraft(notPendingText);
    const QString display = taskPlanDisplayPath(*file, *project);
    const auto text = readTaskPlanText(*file);
    // Unreadable text and text without items both give an empty list. Passing the check below
    // therefore proves that text holds a value, which readTaskPlanAutoApprove relies on when it
    // dereferences it.
    const auto items =
        text ? parseTaskPlanFile(*text, context.bridge.selectedWorkProfile, true) : QList<TaskPlanItem>();
    if (items.isEmpty())
        co_return replaceDraft(QStringLiteral("Task plan draft could not be read.\n") + display);
    // The claim is a named local so that it lives in the coroutine frame and holds the plan
    // through the whole loop. It comes before the status change, so a refused start leaves the
    // file as it was.
    const auto claim = runs.claim(*file);
    if (!claim)
        co_return replaceDraft(taskPlanAlreadyRunningText(display));
    const bool autoApprove = readTaskPlanAutoApprove(*text);
    setTaskPlanStatus(TaskPlanStatus::running, *file);
    auto loop = runTaskPlanTurns({*file, *project, items.size(), autoApprove}, context);
    BridgeSurfaceMessage outcome = co_await loop;
    co_return answer(std::move(outcome), BridgeCommandOutput::Presentation::edit);
}

BridgeCommandOutput cancelTaskPlanDraft(const QString& draftID, const CommandContext& context) {
    const auto project = selectedTaskPlanProject(context);
    // With no project selected, the answer is the same as for a draft that is no longer pending.
    const auto file = project ? pendingDraft(draftID, *project) : std::nullopt;
    if (!file)
        return replaceDraft(notPendingText);
    setTaskPlanStatus(TaskPlanStatus::cancelled, *file);
    return replaceDraft(QStringLiteral("Task plan draft cancelled.\n") +
                        taskPlanDisplayPath(*file, *project));
}

} // namespace corvane
