#pragma once

#include "Platform/OneShot.h"
#include "Process/InteractiveScriptRequest.h"
#include "Runtime/Base/RuntimeRecords.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

namespace corvane {

class InteractiveScriptRunner;

// A script the window runs inside the application, with its live output and the question it waits on.
struct AppScriptRuntime {
    struct PendingInput {
        InteractiveScriptRequest request;
        OneShot<InteractiveScriptResponse> continuation;
    };
    QString title;
    QDateTime startedAt;
    std::unique_ptr<InteractiveScriptRunner> runner;
    QStringList outputLines;
    QStringList pendingOutputLines;
    qsizetype omittedLineCount = 0;
    std::optional<PendingInput> pendingInput;
};

// A running app script, as the window lists it.
struct AppScriptExecution {
    QUuid id;
    QString title;
    QDateTime startedAt;
    QStringList recentOutputLines;
    bool operator==(const AppScriptExecution&) const = default;
};

// A script waiting for input, as the window lists it.
struct AppScriptInputTarget {
    QUuid id;
    QString title;
    QString prompt;
    bool operator==(const AppScriptInputTarget&) const = default;
};

// The questions running scripts put to a conversation, and the scripts the window runs itself. Every
// question is answered exactly once: by its button, a typed reply, a cancellation or the end of its
// script; whoever answers removes it first. Main thread only.
class ScriptInputs : public QObject {
    Q_OBJECT
public:
    // The newest output lines the window's popover of an app script shows.
    static constexpr qsizetype appScriptPopoverOutputLineLimit = 40;

    using QObject::QObject;
    ~ScriptInputs() override;

    // A question of a script running for a chat; `key` is what its buttons carry ("sir:<key>:<option>").
    // A question already waiting under the key is replaced and answered `cancel`.
    void addChoice(const QString& key, PendingScriptChoiceInput input);
    void addText(const QString& key, PendingScriptTextInput input);
    // Removes the question under `key` and answers it `cancel`, only while it is still the one `wait`
    // belongs to (nobody answered or replaced it meanwhile).
    bool cancelIfWaiting(const QString& key, const OneShot<InteractiveScriptResponse>& wait);

    // What a typed reply of the chat did: nothing waited; a question took it; or a choice did not match
    // and is asked again with the reply to show.
    struct TypedReply {
        bool consumed = false;
        std::optional<BridgeSurfaceMessage> reply;
    };
    TypedReply answerTypedReply(const QString& chatID, const QString& text);
    bool waitsForInput(const QString& chatID) const;

    // A tapped choice button of a chat question or of an app script: the text that replaces the buttons.
    // A tap from another conversation than the one asked (or its mirror) is refused and the question
    // keeps waiting.
    BridgeSurfaceMessage answerChoice(const QString& key, const QString& optionID, const QString& fromChatID,
                                      const QString& configuredChatID);
    // /cancel: every choice, then every text question of the chat ends with `cancel`.
    void cancelPendingScriptInputs(const QString& chatID);
    // The program is quitting: every question, of every chat and app script, ends with `cancel` now,
    // while the event loop runs, and one asked from here on is answered so at once.
    void close();

    // App scripts.
    QUuid startAppScriptRuntime(const QString& title);
    AppScriptRuntime* appScriptRuntime(const QUuid& id);
    // The script asks: the window lists it as waiting; the returned value arrives with the answer.
    OneShot<InteractiveScriptResponse> askAppScript(const QUuid& id, InteractiveScriptRequest request);
    // A line typed into the window's input field of a script: answers its open question (the first option
    // whose id or label is the text, in any letter case; else the text itself), or goes to the script's
    // standard input.
    // False when the script is gone or the text is blank.
    bool sendAppScriptInput(const QString& text, const QUuid& id);
    // The window's stop control: the open question is cancelled and the script's process stopped.
    bool stopAppScript(const QUuid& id);
    // Whether the app script's open question asks for a password, a passphrase, a token, a key or a secret.
    bool appScriptAsksForSecret(const QUuid& id);
    static InteractiveScriptResponse appScriptResponse(const InteractiveScriptRequest& request,
                                                       const QString& text);
    // Takes the question away and answers it `cancel`; nothing when none waits.
    void finishPendingAppScriptInput(const QUuid& id);
    // /cancel of running work: every app script's question is cancelled and its process stopped.
    void stopAppScriptRuntimes();
    void removeAppScriptRuntime(const QUuid& id);
    const QList<AppScriptInputTarget>& appScriptInputTargets() const { return m_inputTargets; }
    // In the order they started.
    QList<AppScriptExecution> appScriptExecutions() const;
    // An app script's shown output changed.
    void notifyAppScriptOutput() { emit appScriptExecutionsChanged(); }
    std::optional<QString> firstChoiceTitle(const QString& chatID) const;
    std::optional<QString> firstTextTitle(const QString& chatID) const;
    // A chat's choice under `key` ended, its message now reading `endedText`: a tap that still reaches one
    // of its old buttons answers nothing and leaves that text as it is.
    void rememberEndedChoice(const QString& key, const QString& endedText);

signals:
    void appScriptInputTargetsChanged();
    void appScriptExecutionsChanged();

private:
    void removeInputTarget(const QUuid& id);

    // In arrival order, so that a typed reply answers the oldest question of the chat.
    QList<std::pair<QString, PendingScriptChoiceInput>> m_choices;
    QList<std::pair<QString, PendingScriptTextInput>> m_texts;
    QHash<QUuid, std::shared_ptr<AppScriptRuntime>> m_appScripts;
    QList<QUuid> m_appScriptOrder; // start order
    QList<AppScriptInputTarget> m_inputTargets;
    // The last choices that ended, oldest first, with the text their message ended with.
    QHash<QString, QString> m_endedChoices;
    QStringList m_endedChoiceOrder;
    bool m_closed = false;
};

// The option a typed reply picks: a place in the list (from 1), else the first option whose id or label
// it spells in any letter case.
std::optional<InteractiveScriptOption> matchUserInputOption(const QString& reply,
                                                            const QList<InteractiveScriptOption>& options);
QStringList optionLabels(const InteractiveScriptRequest& request);
// The text that replaces a choice's buttons once it is answered.
QString acceptedChoiceText(const InteractiveScriptRequest& request, const QString& label);

} // namespace corvane
