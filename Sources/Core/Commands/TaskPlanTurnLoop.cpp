/*
 * Drives a task plan by repeated agent turns, with the plan file as the one record of progress.
 * Each pass reads and parses the file, picks the first open item, sends a prompt for it and
 * compares the file's text before and after the reply. The small text helpers feed the stall test
 * and the closing messages. Every exit writes a final status into the file before its message is
 * returned, so file and chat agree. The checks after a reply run in a fixed order: cancellation,
 * usage limit, then progress.
 */
#include "Commands/TaskPlanTurnLoop.h"

#include "Commands/FeatureOutputs.h"
#include "TaskPlans/TaskPlanFiles.h"
#include "TaskPlans/TaskPlanText.h"

#include <QRegularExpression>
#include <algorithm>

namespace corvane {

namespace {

// Shared by the stall reason and the shown reply, so two blank replies count as the same reason
// and the user still sees something under "Reason:".
const QString emptyReply = QStringLiteral("(empty provider response)");

} // namespace

// The wording carries part of the loop's contract: the agent must tick items in the file itself,
// because the loop judges progress by the file and not by what the reply claims. Of the work
// profile, the text names the title and id.
QString taskPlanContinuationPrompt(const QString& planFile, const RemoteProject& project,
                                   const TaskPlanItem& item, qint64 turn) {
    return QStringLiteral("Continue the Corvane managed task plan.\n\nProject: ") + project.path +
           QStringLiteral("\nPlan file: ") + planFile + QStringLiteral("\nCurrent task profile: ") +
           item.profile.title + QStringLiteral(" (") + item.profile.id + QStringLiteral(")\nCurrent task: ") +
           item.title + QStringLiteral("\nTurn: ") + QString::number(turn) +
           QStringLiteral(
               "\n\nWork only on the first incomplete checklist item unless it is already complete.\n"
               "Update the plan file as you work:\n"
               "- Mark a task as [x] only when it is genuinely complete.\n"
               "- Add a short progress note under the task when useful.\n"
               "- Leave unfinished tasks as [ ].\n\n"
               "Stop after a coherent chunk and report the current status.");
}

TaskPlanStalledAttempt nextStalledAttempt(const std::optional<TaskPlanStalledAttempt>& previous,
                                          const TaskPlanStalledAttempt& candidate) {
    // Title, profile and reason must all match. A differently worded reply therefore starts a new
    // chain at the candidate's count, and an agent that rewords its answer each time is held by
    // the turn budget instead.
    if (previous && previous->taskTitle == candidate.taskTitle &&
        previous->profileID == candidate.profileID && previous->reason == candidate.reason) {
        TaskPlanStalledAttempt longer = *previous;
        ++longer.count;
        return longer;
    }
    return candidate;
}

QString stallReason(const QString& reply) {
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    // "Still\n  waiting " becomes "Still waiting", so a changed line break does not hide a
    // repeated answer.
    const QString oneLine = reply.trimmed().split(whitespace, Qt::SkipEmptyParts).join(QLatin1Char(' '));
    return oneLine.isEmpty() ? emptyReply : oneLine;
}

// Unlike the stall reason, this keeps the reply's inner line breaks, since it is read by the user
// and not compared.
QString pausedReplyText(const QString& reply) {
    const QString trimmed = reply.trimmed();
    return trimmed.isEmpty() ? emptyReply : trimmed;
}

// Starts from a plain message and carries over the reply's text, keyboard and limit flag; a field
// added to the offer must be copied here too.
BridgeSurfaceMessage limitOffer(const QString& lead, const BridgeSurfaceMessage& reply) {
    BridgeSurfaceMessage offer = plainMessage(lead + reply.text);
    offer.keyboard = reply.keyboard;
    offer.tellsUsageLimit = true;
    return offer;
}

QCoro::Task<BridgeSurfaceMessage> runTaskPlanTurns(TaskPlanRun run, CommandContext context) {
    const auto services = context.services;
    const QString& file = run.planFile;
    const QString display = taskPlanDisplayPath(file, run.project);
    // Sets the status before building the message. It captures by reference, which holds because
    // `run` is a by-value parameter living in the coroutine frame across each wait.
    const auto end = [&](TaskPlanStatus status, const QString& text) {
        setTaskPlanStatus(status, file);
        return plainMessage(text);
    };
    if (!services)
        co_return end(TaskPlanStatus::stopped,
                      QStringLiteral("Task plan stopped because the plan file could not be read.\n") +
                          display);

    // Fixed from the item count at the start: 4 items give 12 turns, 0 or 1 give 3. Items the
    // agent adds to the file later do not raise it.
    const qint64 budget = std::max<qint64>(3, 3 * qint64(run.itemCount));
    qint64 turnsDone = 0;
    // Taken once before the first turn, so a cancellation during any later turn shows as a changed
    // number.
    const quint64 revision = services->ask.cancellationRevision();
    std::optional<TaskPlanStalledAttempt> stalled;

    for (;;) {
        const auto text = readTaskPlanText(file);
        if (!text)
            co_return end(TaskPlanStatus::stopped,
                          QStringLiteral("Task plan stopped because the plan file could not be read.\n") +
                              display);
        const auto items = parseTaskPlanFile(*text, context.bridge.selectedWorkProfile, true);
        const auto open = std::find_if(items.begin(), items.end(),
                                       [](const TaskPlanItem& item) { return !item.isComplete; });
        if (open == items.end())
            co_return end(TaskPlanStatus::complete, QStringLiteral("Task plan complete.\n") + display);
        // Checked only once the file is read again, so that a last allowed turn that ticks the last item
        // completes the plan instead of pausing it.
        if (turnsDone >= budget)
            co_return end(TaskPlanStatus::paused,
                          QStringLiteral("Task plan paused after ") + QString::number(budget) +
                              QStringLiteral(" provider turns.\nCheck remaining items in ") + display +
                              QStringLiteral(" and run /task_plan_resume again if needed."));
        const TaskPlanItem item = *open;
        const QString prompt = taskPlanContinuationPrompt(file, run.project, item, turnsDone + 1);
        // Read right before the turn, so that the comparison afterwards covers just what happened
        // while the agent worked.
        const QString before = readTaskPlanText(file).value_or(QString());

        // A limit's offer, made once by the turn that met it, resumes this plan rather than the turn.
        auto turn = services->ask.executeWithProfile(prompt, context.conversationID, std::nullopt, false,
                                                     std::nullopt, item.profile, run.autoApproveRequests,
                                                     QStringLiteral("/task_plan_resume ") + display);
        const BridgeSurfaceMessage reply = co_await turn;

        // Comes before the reply is looked at, so a cancelled turn is reported as cancelled and
        // not as a stall or a limit.
        if (services->ask.cancellationRevision() != revision)
            co_return end(TaskPlanStatus::paused,
                          QStringLiteral("Task plan paused because execution was cancelled.\n") + display);
        if (reply.tellsUsageLimit) {
            setTaskPlanStatus(TaskPlanStatus::paused, file);
            co_return limitOffer(
                QStringLiteral("Task plan paused because the provider reported a usage or token limit.\n") +
                    display + QStringLiteral("\n\n"),
                reply);
        }
        // Any change of text counts as progress, a note as much as a tick. A file that has become
        // unreadable compares as empty; if it differs from the earlier text, the chain resets and
        // the next pass stops the plan when its read fails.
        if (readTaskPlanText(file).value_or(QString()) != before) {
            stalled.reset();
        } else {
            // The first unchanged turn gives a count of 1 and the loop goes on; a second one with
            // the same title, profile and reason gives 2 and pauses.
            stalled = nextStalledAttempt(stalled, {item.title, item.profile.id, stallReason(reply.text), 1});
            if (stalled->count >= 2)
                co_return end(
                    TaskPlanStatus::paused,
                    QStringLiteral("Task plan paused because the same task made no plan-file progress for "
                                   "the same reason after ") +
                        QString::number(stalled->count) + QStringLiteral(" attempts.\n") + display +
                        QStringLiteral("\n\nCurrent task: ") + item.title + QStringLiteral("\nReason:\n") +
                        pausedReplyText(reply.text));
        }
        ++turnsDone;
    }
}

} // namespace corvane
