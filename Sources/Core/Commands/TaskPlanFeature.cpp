/*
 * Routes the task plan commands, buttons and awaited replies to the functions that start, draft,
 * resume, run or cancel a plan. A command without text makes ask return a question together with a
 * pending input, and the chat's next text then arrives in handlePendingInput, which takes the same
 * path the command would have taken. The three ways of driving a plan share m_runs, so a plan
 * driven through one of them is refused by the others.
 */
#include "Commands/TaskPlanFeature.h"

#include "Commands/FeatureOutputs.h"
#include "Commands/TaskPlanDrafts.h"
#include "Commands/TaskPlanResume.h"
#include "Commands/TaskPlanStart.h"

namespace corvane {

namespace {

using Command = TelegramBridgeCommand;

// The question and the pending input travel in one output. The alternative stored here is what
// handlePendingInput later tests to tell a task list from a goal.
CommandResult ask(const QString& text, PendingInput pending) {
    return commandOutput(plainMessage(text), {BridgeSideEffect::SetPendingInput{std::move(pending)}},
                         std::nullopt, BridgeCommandOutput::Presentation::append);
}

const QString listRequest = QStringLiteral("Send the task list.\nExample:\n[설계] right inspector flow "
                                           "정리\n[구현] file preview popover 추가\n[리뷰] regression 확인");
const QString goalRequest = QStringLiteral(
    "Send the goal or rough steps.\nI will ask the selected provider to draft a task checklist, then "
    "ask you to confirm before running it.");

} // namespace

bool TaskPlanFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<Command::TaskPlan>(command.value) ||
           std::holds_alternative<Command::TaskPlanPrompt>(command.value) ||
           std::holds_alternative<Command::TaskPlanResume>(command.value);
}

QCoro::Task<CommandResult> TaskPlanFeature::handle(TelegramBridgeCommand command,
                                                   const CommandContext& context) {
    // draftTaskPlan dereferences the services without a test of its own, so this check has to come
    // first.
    if (!context.services)
        co_return std::optional<BridgeCommandOutput>();
    if (const auto* plan = std::get_if<Command::TaskPlan>(&command.value)) {
        // A missing query and one made only of blanks are the same here: both lead to the
        // question.
        const QString list = plan->query.value_or(QString()).trimmed();
        if (list.isEmpty())
            co_return ask(listRequest, PendingInput::TaskPlanItems{});
        auto started = startTaskPlan(list, context, m_runs);
        co_return co_await started;
    }
    if (const auto* draft = std::get_if<Command::TaskPlanPrompt>(&command.value)) {
        // Only emptiness is judged here; draftTaskPlan asks again by itself if the goal turns out
        // to hold nothing but flag lines.
        const QString goal = draft->query.value_or(QString()).trimmed();
        if (goal.isEmpty())
            co_return ask(goalRequest, PendingInput::TaskPlanPrompt{});
        auto drafted = draftTaskPlan(goal, context);
        co_return co_await drafted;
    }
    if (const auto* resume = std::get_if<Command::TaskPlanResume>(&command.value)) {
        // The query goes on untrimmed because resumeTaskPlan trims it. A missing one becomes an
        // empty string, which there means the newest unfinished plan.
        auto resumed = resumeTaskPlan(resume->query.value_or(QString()), context, m_runs);
        co_return co_await resumed;
    }
    co_return std::optional<BridgeCommandOutput>();
}

bool TaskPlanFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::TaskPlanDraftRun>(action.value) ||
           std::holds_alternative<CallbackAction::TaskPlanDraftCancel>(action.value);
}

QCoro::Task<CommandResult> TaskPlanFeature::handle(CallbackAction action, const CommandContext& context) {
    if (!context.services)
        co_return std::optional<BridgeCommandOutput>();
    if (const auto* run = std::get_if<CallbackAction::TaskPlanDraftRun>(&action.value)) {
        auto ran = runTaskPlanDraft(run->draftID, context, m_runs);
        co_return co_await ran;
    }
    // Cancelling is an ordinary function call, not a task, so nothing is awaited.
    if (const auto* cancel = std::get_if<CallbackAction::TaskPlanDraftCancel>(&action.value))
        co_return cancelTaskPlanDraft(cancel->draftID, context);
    co_return std::optional<BridgeCommandOutput>();
}

QCoro::Task<CommandResult> TaskPlanFeature::handlePendingInput(PendingInput pending, QString text,
                                                               const CommandContext& context) {
    // This returns no side effect, so the pending input is not cleared or replaced from here.
    if (!context.services)
        co_return std::optional<BridgeCommandOutput>();
    const QString reply = text.trimmed();
    if (std::holds_alternative<PendingInput::TaskPlanItems>(pending.value)) {
        // An empty reply sets the same pending input again, so the next message is still taken as
        // the task list.
        if (reply.isEmpty())
            co_return ask(QStringLiteral("Task list is empty. Send one task per line."),
                          PendingInput::TaskPlanItems{});
        // startTaskPlan settles the pending input itself: it clears it with the loop's outcome and
        // sets it again when the text holds no tasks.
        auto started = startTaskPlan(reply, context, m_runs);
        co_return co_await started;
    }
    if (std::holds_alternative<PendingInput::TaskPlanPrompt>(pending.value)) {
        if (reply.isEmpty())
            co_return ask(QStringLiteral("Task goal is empty. Send the goal or rough steps."),
                          PendingInput::TaskPlanPrompt{});
        auto drafted = draftTaskPlan(reply, context);
        co_return co_await drafted;
    }
    // A pending input of another kind is left to others with an empty result.
    co_return std::optional<BridgeCommandOutput>();
}

} // namespace corvane
