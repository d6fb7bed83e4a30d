#pragma once

#include "Vocabulary/BridgeAttachmentImportItem.h"
#include "Vocabulary/BridgeSurfaceActionOutcome.h"
#include "Vocabulary/BridgeSurfaceButton.h"
#include "Vocabulary/ProviderProgressVocabulary.h"
#include "Vocabulary/WorkProfile.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <optional>

namespace corvane {

class BridgeConversationController;
class ConversationRuntime;
class FilePanels;
class SettingsStore;

// What the window does for the conversation page's messages, the sidebar's commands, the app-script chips,
// the task-plan form and the background menu. Every call returns at once; runtime work continues in a task
// of its own, and the runtime's answers reach the page as surface events, not through these calls.
// Errors become error rows of the conversation. Main thread only.
class WindowActions : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::function<bool(const QString& text, const QUuid& executionID)> sendAppScriptInput;
        std::function<bool(const QUuid& executionID)> stopAppScript;
        std::function<WorkProfile()> selectedWorkProfile;
        // The project the window works in, if any.
        std::function<std::optional<QUuid>()> selectedProjectID;
    };

    WindowActions(ConversationRuntime& runtime, BridgeConversationController& conversation,
                  SettingsStore& settings, FilePanels& panels, Services services, QObject* parent = nullptr);

    // A command from the sidebar (or the first appearance): "/task_plan" alone opens the form, anything
    // else goes to the runtime as typed.
    void submitCommand(const QString& command);
    // A project card's command: once answered, the keyboard goes to the composer, whichever project was
    // picked before.
    void submitProjectPick(const QString& command);
    void performSidebarAction(const QString& actionID);

    // The page's messages.
    void send(const QString& text, const std::optional<QString>& replyContext,
              const std::optional<QUuid>& scriptTargetID);
    void tapAction(const QUuid& entryID, const BridgeSurfaceButton& button);
    void attach();
    void importAttachments(const QList<BridgeAttachmentImportItem>& items);
    void removePendingAttachment(const QString& path);
    void saveAttachmentAs(const QString& path, const QString& suggestedName);
    void changeScale(double scale);
    void setOutputCategory(const QString& traceID, ProviderOutputCategory category);

    // An app-script chip's two callbacks.
    bool sendScriptInput(const QString& text, const QUuid& executionID);
    void stopScript(const QUuid& executionID);

    void presentTaskPlanForm();
    // The form's Start: its command text goes out unchanged.
    void submitTaskPlan(const QString& commandText);

    void chooseConversationBackground();
    // A row of the background menu: stored as the window's choice.
    void selectConversationBackground(const QString& rawValue);
    void importConversationBackground(const QString& imagePath);
    int conversationBackgroundRevision() const { return m_backgroundRevision; }

signals:
    void taskPlanFormRequested(const corvane::WorkProfile& initialProfile);
    // An act outside the composer (a sidebar row, a button in a card, the task-plan form) was answered with
    // a question that waits for typed text, or picked the project to work in: the keyboard belongs in the
    // composer.
    void typingAsked();
    // The stored choice or the imported picture changed; the page reloads it.
    void conversationBackgroundChanged(int revision);

private:
    // Where the keyboard was when the user acted.
    enum class ActedFrom { composer, elsewhere, projectCard };
    void submitThenPublish(const QString& text, const std::optional<QString>& replyContext,
                           ActedFrom actedFrom);
    // Waits for the answer to an act; a project card's, or one from outside the composer that leaves the
    // window waiting for typed text, or working in another project than `projectBefore` (the one before
    // the act), asks for the keyboard there.
    static QCoro::Task<void> followAnswer(QPointer<WindowActions> self,
                                          QCoro::Task<BridgeSurfaceActionOutcome> answer, bool publishes,
                                          ActedFrom actedFrom, std::optional<QUuid> projectBefore);
    std::optional<QUuid> selectedProjectID() const;
    QSet<QString> listedAttachmentPaths() const;

    ConversationRuntime& m_runtime;
    BridgeConversationController& m_conversation;
    SettingsStore& m_settings;
    FilePanels& m_panels;
    Services m_services;
    int m_backgroundRevision = 0;
};

} // namespace corvane
