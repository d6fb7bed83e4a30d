/*
 * Carries out what the user does in a window by passing it to the conversation runtime, the file
 * panels, the settings or the optional service callbacks. Text and button actions start a runtime
 * task and hand it to one shared coroutine, which waits for the answer, publishes a snapshot where
 * asked and decides whether the keyboard should move to the composer. File choices come back
 * through callbacks. Since the window may be gone by the time a task or panel answers, these
 * continuations hold a guarded pointer and check it before touching any member.
 */
#include "Shell/WindowActions.h"

#include "Conversation/BridgeConversationController.h"
#include "Conversation/ConversationPersistence.h"
#include "Conversation/ConversationRuntime.h"
#include "Conversation/ConversationTextLimit.h"
#include "Localization/LocalizedText.h"
#include "Platform/SettingsStore.h"
#include "Progress/ProgressTraceStore.h"
#include "Runtime/Input/InputPipeline.h"
#include "Shell/AttachmentSaving.h"
#include "Shell/ConversationBackgroundImport.h"
#include "Shell/FilePanels.h"
#include "Shell/ShellSettings.h"
#include "TaskPlans/TaskPlanForm.h"

#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QUrl>

namespace corvane {

namespace {

constexpr double minimumViewScale = 0.82;
constexpr double maximumViewScale = 1.24;

QString trimmedInput(const QString& text) {
    return text.trimmed();
}

} // namespace

WindowActions::WindowActions(ConversationRuntime& runtime, BridgeConversationController& conversation,
                             SettingsStore& settings, FilePanels& panels, Services services, QObject* parent)
    : QObject(parent), m_runtime(runtime), m_conversation(conversation), m_settings(settings),
      m_panels(panels), m_services(std::move(services)) {}

// An empty std::function throws when called, so a service that was not supplied counts as no
// project selected.
std::optional<QUuid> WindowActions::selectedProjectID() const {
    return m_services.selectedProjectID ? m_services.selectedProjectID() : std::nullopt;
}

// Static, with its parameters taken by value: they live in the coroutine's own frame, so they
// outlast the caller's return at the first wait. Nothing here may rely on `this`, only on `self`,
// and on that only after the check below.
QCoro::Task<void> WindowActions::followAnswer(QPointer<WindowActions> self,
                                              QCoro::Task<BridgeSurfaceActionOutcome> answer, bool publishes,
                                              ActedFrom actedFrom, std::optional<QUuid> projectBefore) {
    (void)co_await std::move(answer);
    // The object may have been destroyed during the wait; QPointer is null then, and the answer is
    // dropped.
    if (!self)
        co_return;
    if (publishes)
        self->m_conversation.publishSnapshot();
    // A project picked is one to write to: what the user types next is for it.
    if (actedFrom == ActedFrom::projectCard ||
        (actedFrom == ActedFrom::elsewhere &&
         (self->m_runtime.inputMode() || self->selectedProjectID() != projectBefore)))
        emit self->typingAsked();
}

// Shared by all acts that send text. The snapshot is published once the runtime has answered, not
// when the text is handed over.
void WindowActions::submitThenPublish(const QString& text, const std::optional<QString>& replyContext,
                                      ActedFrom actedFrom) {
    // Read before the act, which may change it before its task first waits.
    const std::optional<QUuid> project = selectedProjectID();
    (void)followAnswer(this, m_runtime.submitText(text, replyContext), true, actedFrom, project);
}

void WindowActions::submitCommand(const QString& command) {
    if (opensTaskPlanForm(command)) {
        presentTaskPlanForm();
        return;
    }
    submitThenPublish(command, std::nullopt, ActedFrom::elsewhere);
}

// The card is named as the origin so that typing is asked for even when the same project is picked
// again, which a comparison of project IDs would miss.
void WindowActions::submitProjectPick(const QString& command) {
    submitThenPublish(command, std::nullopt, ActedFrom::projectCard);
}

void WindowActions::performSidebarAction(const QString& actionID) {
    const std::optional<QUuid> project = selectedProjectID();
    (void)followAnswer(this, m_runtime.performAction(actionID, std::nullopt, std::nullopt), false,
                       ActedFrom::elsewhere, project);
}

// The checks run in a fixed order: length, blank text, a waiting script, the task-plan form, then
// the runtime. The length is that of the untrimmed text in UTF-16 units, so surrounding spaces
// count and a character outside the basic plane counts as two. A text exactly at the limit passes.
void WindowActions::send(const QString& text, const std::optional<QString>& replyContext,
                         const std::optional<QUuid>& scriptTargetID) {
    // The page keeps such a text out of its composer; whatever still sends one is told, as the page would.
    if (text.size() > ConversationTextLimit::messageTextLimit) {
        // Both numbers use English grouping whatever the user's locale, for example 12,000.
        m_conversation.appendErrorEntry(
            localizedText(QStringLiteral("conversation.composer.textTooLong"), QStringLiteral("App"),
                          {QLocale(QLocale::English).toString(text.size()),
                           QLocale(QLocale::English).toString(ConversationTextLimit::messageTextLimit)}));
        return;
    }
    const QString trimmed = trimmedInput(text);
    if (trimmed.isEmpty())
        return;
    // Reached only by text that is neither too long nor blank, so a refused send leaves this
    // setting as it was.
    m_conversation.setAllowsInputWhileWorking(false);
    // A command is a command on every front, even while a script waits here: only other text answers it.
    if (scriptTargetID && !InputPipeline::isCommandText(trimmed)) {
        // A missing service and one that returns false end the same way, with the expired-input
        // row. The text is not passed on to the runtime instead.
        if (m_services.sendAppScriptInput && m_services.sendAppScriptInput(trimmed, *scriptTargetID))
            m_conversation.publishSnapshot();
        else
            m_conversation.appendErrorEntry(localizedText(QStringLiteral("appScriptStatus.inputExpired")));
        return;
    }
    // The whole trimmed text has to match; the command followed by more words goes on to the
    // runtime.
    if (trimmed == QLatin1String("/task_plan")) {
        presentTaskPlanForm();
        return;
    }
    // Sent from the composer, where the keyboard already is, so the answer never triggers
    // typingAsked.
    submitThenPublish(trimmed, replyContext, ActedFrom::composer);
}

void WindowActions::tapAction(const QUuid& entryID, const BridgeSurfaceButton& button) {
    // Read in a statement of its own, since the arguments of a single call may be evaluated in any
    // order and the action could run before the project is read.
    const std::optional<QUuid> project = selectedProjectID();
    (void)followAnswer(
        this, m_runtime.performAction(button.actionID, m_conversation.actionHostKey(entryID), button.title),
        false, ActedFrom::elsewhere, project);
}

void WindowActions::attach() {
    // The panel may call back after this object is gone, so the callback captures a guarded
    // pointer instead of `this`.
    QPointer<WindowActions> self(this);
    m_panels.chooseFiles([self](const QStringList& paths) {
        if (!self)
            return;
        QList<BridgeAttachmentImportItem> items;
        for (const QString& path : paths)
            items.append({BridgeAttachmentImportItem::File{QUrl::fromLocalFile(path)}});
        self->importAttachments(items);
    });
}

void WindowActions::importAttachments(const QList<BridgeAttachmentImportItem>& items) {
    if (items.isEmpty())
        return;
    QPointer<WindowActions> self(this);
    // The lambda captures nothing on purpose. Captures would live in the temporary closure, which
    // is destroyed at the end of this statement, while parameters are moved into the coroutine's
    // frame and survive the wait.
    [](QPointer<WindowActions> self, QCoro::Task<BridgeSurfaceActionOutcome> task) -> QCoro::Task<void> {
        const BridgeSurfaceActionOutcome outcome = co_await std::move(task);
        if (self)
            self->m_conversation.applyActionOutcome(outcome, std::nullopt);
    }(self, m_runtime.importAttachments(items));
}

void WindowActions::removePendingAttachment(const QString& path) {
    m_runtime.removePendingAttachment(path);
    m_conversation.publishSnapshot();
}

// The files that may be saved elsewhere: those the conversation's entries refer to, plus pending
// attachments whose source is a local file. Collected afresh on each call, so it follows the
// current entries.
QSet<QString> WindowActions::listedAttachmentPaths() const {
    QSet<QString> listed = ConversationPersistence::attachmentPaths(m_conversation.entries());
    for (const ConversationPendingAttachment& pending : m_runtime.pendingAttachments())
        if (pending.sourceURL.isLocalFile())
            listed.insert(pending.sourceURL.toLocalFile());
    return listed;
}

void WindowActions::saveAttachmentAs(const QString& path, const QString& suggestedName) {
    // The path must name an existing file and be listed in the conversation; otherwise the request
    // ends silently, before a panel opens. This keeps a message from the page from copying
    // arbitrary files.
    if (!QFileInfo(path).isFile() || !isListedAttachment(path, listedAttachmentPaths()))
        return;
    const QString name = suggestedName.isEmpty() ? QFileInfo(path).fileName() : suggestedName;
    QPointer<WindowActions> self(this);
    m_panels.chooseSaveLocation(name, [self, path](const QString& target) {
        // An empty target means that no place was chosen, so nothing is copied and no error is
        // shown.
        if (!self || target.isEmpty())
            return;
        const auto saved = saveAttachmentCopy(path, target);
        if (!saved)
            self->m_conversation.appendErrorEntry(localizedText(
                QStringLiteral("content.saveAttachmentFailed"), QStringLiteral("App"), {saved.error()}));
    });
}

// Takes a finished scale rather than a step: 1.5 is stored as 1.24 and 0.5 as 0.82. No signal is
// emitted here.
void WindowActions::changeScale(double scale) {
    (void)ShellSettings::viewScale.write(m_settings, std::clamp(scale, minimumViewScale, maximumViewScale));
}

void WindowActions::setOutputCategory(const QString& traceID, ProviderOutputCategory category) {
    recordNormalizedTraceEntry(traceID, category);
    m_conversation.setOutputCategory(traceID, category);
}

bool WindowActions::sendScriptInput(const QString& text, const QUuid& executionID) {
    return m_services.sendAppScriptInput && m_services.sendAppScriptInput(text, executionID);
}

void WindowActions::stopScript(const QUuid& executionID) {
    if (m_services.stopAppScript)
        (void)m_services.stopAppScript(executionID);
}

void WindowActions::presentTaskPlanForm() {
    emit taskPlanFormRequested(m_services.selectedWorkProfile ? m_services.selectedWorkProfile()
                                                              : WorkProfile::defaultProfile());
}

// Goes straight to the runtime instead of through submitCommand, whose check might open the form
// again.
void WindowActions::submitTaskPlan(const QString& commandText) {
    submitThenPublish(commandText, std::nullopt, ActedFrom::elsewhere);
}

void WindowActions::chooseConversationBackground() {
    QPointer<WindowActions> self(this);
    m_panels.chooseImage([self](const QString& path) {
        if (self)
            self->importConversationBackground(path);
    });
}

void WindowActions::selectConversationBackground(const QString& rawValue) {
    (void)ShellSettings::conversationBackground.write(m_settings, rawValue);
    // The revision stays the same because only the choice changed, not the imported picture.
    emit conversationBackgroundChanged(m_backgroundRevision);
}

void WindowActions::importConversationBackground(const QString& imagePath) {
    // The import comes before the setting is written, so a failure leaves both the stored choice
    // and the revision untouched.
    const auto imported = importConversationBackgroundFile(imagePath);
    if (!imported) {
        m_conversation.appendErrorEntry(imported.error().text());
        return;
    }
    (void)ShellSettings::conversationBackground.write(m_settings, QStringLiteral("custom"));
    // Raised before it is sent, so the first import reports 1. If "custom" was already stored, the
    // setting looks unchanged and only the new revision shows that the picture was replaced.
    emit conversationBackgroundChanged(++m_backgroundRevision);
}

} // namespace corvane
