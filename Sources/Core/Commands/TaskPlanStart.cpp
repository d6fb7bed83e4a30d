/*
 * Creates plans, either from a task list the user wrote or from a goal the agent breaks into
 * tasks. startTaskPlan parses the list, writes the file as running, claims it and awaits the turn
 * loop. draftTaskPlan sends a prompt, parses the reply, writes the file as a draft and returns a
 * message whose buttons name that file, so nothing runs until one is tapped. Both set a pending
 * input again when the user's text holds nothing usable and clear it with their final answers.
 */
#include "Commands/TaskPlanStart.h"

#include "Commands/FeatureOutputs.h"
#include "Commands/TaskPlanRuns.h"
#include "Commands/TaskPlanTurnLoop.h"
#include "Projects/RemoteProjectStore.h"
#include "TaskPlans/TaskPlanFiles.h"
#include "TaskPlans/TaskPlanText.h"

#include <QStringList>

namespace corvane {

namespace {

BridgeCommandOutput answer(BridgeSurfaceMessage message, QList<BridgeSideEffect> sideEffects = {}) {
    return commandOutput(std::move(message), std::move(sideEffects), std::nullopt,
                         BridgeCommandOutput::Presentation::append);
}

// Goes with the answers that finish an exchange, so that the chat's next message is not taken as a
// list or goal.
const BridgeSideEffect clearPending{BridgeSideEffect::ClearPendingInput{}};

} // namespace

std::optional<RemoteProject> selectedTaskPlanProject(const CommandContext& context) {
    const RemoteProjectStore* store = context.stores.projectStore;
    if (!store || store->selectedProjectIDValue().isEmpty())
        return std::nullopt;
    // Project ids are put into canonical text before the comparison, as the selected id is stored
    // as text. An id without a matching project counts as no selection.
    for (const RemoteProject& project : store->projects())
        if (canonicalUuidString(project.id) == store->selectedProjectIDValue())
            return project;
    return std::nullopt;
}

QCoro::Task<CommandResult> startTaskPlan(QString text, CommandContext context, TaskPlanRuns& runs) {
    const auto project = selectedTaskPlanProject(context);
    if (!project)
        co_return answer(plainMessage(
            QStringLiteral("Select a project before starting a task plan. Run /projects first.")));
    const auto list = parseUserTaskList(text, context.bridge.selectedWorkProfile);
    // Text without any task sets the pending input, so the user can simply send the list again
    // without repeating the command.
    if (list.items.isEmpty())
        co_return answer(plainMessage(QStringLiteral("No tasks were found. Send one task per line.")),
                         {BridgeSideEffect::SetPendingInput{PendingInput::TaskPlanItems{}}});
    // The status is running from the start because the loop follows at once; no confirmation
    // stands between the file and the first turn.
    const auto written =
        writeNewTaskPlan(*project, list.items, list.autoApproveRequests, TaskPlanStatus::running);
    // The error carries only its description. The clearPending effect is not part of it.
    if (!written)
        co_return std::unexpected(CommandError{written.error().description()});
    // A new file: nobody else can be driving it.
    const auto claim = runs.claim(*written);
    // The claim above stays in this frame while the loop is awaited, which keeps a resume of the
    // new file out until the loop ends.
    auto loop = runTaskPlanTurns({*written, *project, list.items.size(), list.autoApproveRequests}, context);
    BridgeSurfaceMessage outcome = co_await loop;
    co_return answer(std::move(outcome), {clearPending});
}

QString taskPlanDraftPrompt(const QString& goal, const RemoteProject& project) {
    QStringList profiles;
    // Each profile is listed as "- id: title", so the agent can copy a valid id into the prefix
    // that the prompt asks for.
    for (const WorkProfile& profile : WorkProfile::all())
        profiles << QStringLiteral("- ") + profile.id + QStringLiteral(": ") + profile.title;
    return QStringLiteral("Draft a Corvane managed task checklist from the user's goal.\n\nProject: ") +
           project.path +
           QStringLiteral("\n\nReturn only runnable checklist items. Do not perform the work.\n"
                          "Use one task per line.\n"
                          "Prefer concrete, sequential steps that can be completed by an AI coding agent.\n"
                          "Assign a profile when it is useful by using this exact prefix:\n"
                          "[profile:<id>] task title\n\n"
                          "Available profiles:\n") +
           profiles.join(QLatin1Char('\n')) + QStringLiteral("\n\nUser goal:\n") + goal;
}

BridgeSurfaceMessage taskPlanDraftMessage(const QString& planFile, const RemoteProject& project,
                                          const QList<TaskPlanItem>& items) {
    QStringList lines;
    // Numbering is for people and starts at 1: the item at index 0 titled "Add tests" with the
    // profile title "Developer" becomes "1. [Developer] Add tests".
    for (qsizetype index = 0; index < items.size(); ++index)
        lines << QString::number(index + 1) + QStringLiteral(". [") + items[index].profile.title +
                     QStringLiteral("] ") + items[index].title;
    BridgeSurfaceMessage message;
    message.text = QStringLiteral("Task plan draft created.\n") + taskPlanDisplayPath(planFile, project) +
                   QStringLiteral("\n\n") + lines.join(QLatin1Char('\n')) +
                   QStringLiteral("\n\nRun this draft?");
    // Only the last path part goes into the buttons: "/p/plans/a.md" gives "a.md" and the data
    // "taskdraft:run:a.md". The file is looked up again in the project selected at the time of the
    // tap.
    const QString draftID = planFile.section(QLatin1Char('/'), -1);
    BridgeSurfaceKeyboard keyboard;
    keyboard.rows.append(
        {regularButton(QStringLiteral("실행"), QStringLiteral("taskdraft:run:") + draftID),
         BridgeSurfaceButton{QStringLiteral("취소"), QStringLiteral("taskdraft:cancel:") + draftID,
                             BridgeSurfaceButton::Role::cancel, std::nullopt}});
    message.keyboard = keyboard;
    return message;
}

QCoro::Task<CommandResult> draftTaskPlan(QString goal, CommandContext context) {
    const auto project = selectedTaskPlanProject(context);
    if (!project)
        co_return answer(plainMessage(
            QStringLiteral("Select a project before drafting a task plan. Run /projects first.")));
    // Only the user chooses auto-approval: a flag line of the goal is that choice and no part of the goal.
    bool autoApprove = false;
    QStringList goalLines;
    // Flag lines are taken out and the rest keeps its order. With several flags the last one wins,
    // as each overwrites autoApprove.
    for (const QString& line : goal.split(QLatin1Char('\n'))) {
        if (const auto flag = parseAutoApproveFlag(line))
            autoApprove = *flag;
        else
            goalLines << line;
    }
    const QString userGoal = goalLines.join(QLatin1Char('\n')).trimmed();
    // A goal made only of flag lines ends here too. The pending input holds no flag, so the choice
    // has to be sent again with the goal.
    if (userGoal.isEmpty())
        co_return answer(plainMessage(QStringLiteral("Task goal is empty. Send the goal or rough steps.")),
                         {BridgeSideEffect::SetPendingInput{PendingInput::TaskPlanPrompt{}}});

    // The command handed over for a later retry is built from goal and not from userGoal, so the
    // flag lines come along and auto-approval is read from them again.
    const auto services = context.services;
    // A limit's offer, made by the run that met it, drafts again from the same goal.
    auto turn = services->ask.executeWithProfile(
        taskPlanDraftPrompt(userGoal, *project), context.conversationID, std::nullopt, false, std::nullopt,
        context.bridge.selectedWorkProfile, false, QStringLiteral("/task_plan_prompt ") + goal);
    // The project and the context are copies held in this frame, and the stores are not read again
    // after this wait.
    const BridgeSurfaceMessage reply = co_await turn;
    // Tested before parsing, since the text of a limit notice could otherwise be read as a list of
    // tasks.
    if (reply.tellsUsageLimit)
        co_return answer(limitOffer(QString(), reply), {clearPending});
    // The agent's own flag lines are dropped with the rest of what is not a task.
    const auto list = parseUserTaskList(reply.text, context.bridge.selectedWorkProfile);
    // The reply is quoted in full so the user can see what came back. No file has been written at
    // this point.
    if (list.items.isEmpty())
        co_return answer(
            plainMessage(QStringLiteral("The provider did not return any task items I can run.\n\n"
                                        "Expected lines like:\n"
                                        "[profile:architect] clarify requirements\n"
                                        "[profile:developer] implement the change\n\n"
                                        "Provider response:\n") +
                         reply.text),
            {clearPending});
    // The flag passed is the one from the user's goal, not list.autoApproveRequests, which comes
    // from the agent's reply. The draft status is what lets the two buttons find the plan; no
    // claim is taken because no loop starts here.
    const auto written = writeNewTaskPlan(*project, list.items, autoApprove, TaskPlanStatus::draft);
    if (!written)
        co_return std::unexpected(CommandError{written.error().description()});
    co_return answer(taskPlanDraftMessage(*written, *project, list.items), {clearPending});
}

} // namespace corvane
