#pragma once

#include "AgentRun/CodexUserInputRequest.h"
#include "Commands/CommandServices.h"
#include "Platform/OneShot.h"
#include "Runtime/Base/InteractionHosts.h"
#include "Runtime/Base/RuntimeRecords.h"
#include "Runtime/Questions/CLIDecisionPrompt.h"
#include "Runtime/Questions/ProviderDecisionService.h"
#include "Vocabulary/BridgeSurfaceEvent.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class BridgeLog;
class InteractionHosts;
class ChatOutbox;

// The agents' approval requests and questions while a run waits for them, and the choices that an agent's
// progress output offered. A request is shown in the conversation it came from (the window and the
// terminal also get a Telegram copy) and ends with exactly one answer: a button, a typed reply, a terminal
// line, or the cancel decision when the Telegram question could not be sent. However it ends (answered
// anywhere, /cancel, the quit, the end of its run) it ends in one place, which shows it ended wherever it
// is shown: its buttons go and it says how it ended. Main thread only.
// What the chat is told when the agent's question could not be put to it: the run is cancelled.
inline const QString approvalNotSentText =
    QStringLiteral("The agent's question could not be sent to this chat (%1), so its run was cancelled.");
// The line under a question that ended unanswered, in place of its buttons: its run ended, the user
// cancelled the run (/cancel, a Cancel button), or the program quit.
inline const QString questionClosedText = QStringLiteral("Closed without an answer: its run has ended.");
inline const QString questionRunCancelledText =
    QStringLiteral("Closed without an answer: the run was cancelled.");
inline const QString questionQuitText = QStringLiteral("Closed without an answer: Corvane quit.");
// The lines under a question answered otherwise than by one of its buttons.
inline const QString questionTextAnsweredText = QStringLiteral("Submitted text response.");
inline const QString questionCancelledText = QStringLiteral("Cancelled: no option was chosen.");

class ProviderDecisions : public QObject, public ProviderDecisionService {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const BridgeSurfaceEvent&)> emitSurfaceEvent;
        // Asks the person at the terminal; without one a terminal request waits for another answer.
        std::function<QCoro::Task<CLIDecisionAnswer>(CLIDecisionRequest)> askTerminal;
        // Tells the terminal how a question it asked ended, whoever ended it.
        std::function<void(const QString&)> tellTerminal;
        // The Telegram copy of the window's last prompt, if one waits for the replies (read, not taken),
        // once the copies on their way to the chat are in: the copy of a window question follows that
        // prompt's copy and answers it, as the window's replies do.
        std::function<QCoro::Task<std::optional<qint64>>()> appMirrorReplyTo;
    };
    using ApprovalAnswer = CommandServices::Interactions::ApprovalAnswer;
    using ProgressAnswer = CommandServices::Interactions::ProgressAnswer;

    ProviderDecisions(ChatOutbox& outbox, InteractionHosts& hosts, BridgeLog& log, Hooks hooks,
                      QObject* parent = nullptr);
    // A run still waiting gets the cancel decision, after the runtime is gone.
    ~ProviderDecisions() override;

    std::optional<CodexUserDecision> autoApprovedDecision(const CodexUserInputRequest& request,
                                                          bool autoApprove) override;
    QCoro::Task<CodexUserDecision> requestDecision(CodexUserInputRequest request, BridgeConfig config,
                                                   QString chatID, QString agentName = {},
                                                   CancellationFlag runEnded = {}) override;

    // The question as every front shows it: title, message, what to do, one button row per option.
    static BridgeSurfaceMessage userInputPromptMessage(const QString& key,
                                                       const CodexUserInputRequest& request);

    // A tapped "ap:" button of `conversationID` on the message `tappedHostKey`. Only a message that shows
    // the question may answer it, in the conversation that was asked or its mirror (the window and the
    // configured Telegram chat mirror each other). Nothing but a resolved answer changes any message.
    ApprovalAnswer resolveUserInputRequest(const QString& conversationID, const QString& key,
                                           const QString& optionID, const QString& configuredChatID,
                                           const std::optional<QString>& tappedHostKey);
    // A typed reply of the chat to its question that takes text; false when none waits.
    bool answerTextReply(const QString& chatID, const QString& text);
    // The title of the question that the chat's next text answers, if one waits.
    std::optional<QString> textRequestTitle(const QString& chatID) const;
    // /cancel: every request of the chat ends with the cancel decision, shown closed.
    void cancelPendingUserInputRequests(const QString& chatID);
    // The program is quitting: every request ends with the cancel decision now, while the event loop
    // runs, shown closed, and one made from here on is answered so at once. None is left for the teardown
    // to answer.
    void close();
    qsizetype pendingRequestCount() const { return m_requests.size(); }

    // A choice found in an agent's progress: its buttons carry the returned key ("ppi:<key>:<option>").
    QString offerProviderProgressInput(PendingProviderProgressInput input);
    // Consumed even when the option is unknown: the buttons are gone with the answer.
    std::optional<ProgressAnswer> consumeProviderProgressInput(const QString& key, const QString& optionID);

private:
    // Where a request is shown, so that its end can be shown there. Shared with the sending of its
    // Telegram copy: a question that ends while its copy is on its way is shown ended once the copy is in.
    struct Shown {
        QString token;
        // The agent that asked: its ended question stays that agent's.
        QString agentName;
        std::optional<QString> windowHostKey;
        std::optional<InteractionHosts::TelegramCopy> telegram;
        bool terminal = false;
        // The chat its copy is on its way to, until the copy is known.
        std::optional<QString> telegramChatSending;
        // The question as it reads once it ended, without buttons.
        std::optional<BridgeSurfaceMessage> ended;
    };
    // How a request ended: the line shown under it, and what answered it (none when nothing did).
    struct Ending {
        QString line;
        std::optional<QString> chosen;
    };
    // A request that ended, kept a while for the taps on its old buttons.
    struct Ended {
        std::shared_ptr<Shown> shown;
        std::optional<QString> chosen;
    };
    struct PendingRequest {
        QString chatID;
        CodexUserInputRequest request;
        QHash<QString, CodexUserDecisionOption> optionsByID;
        OneShot<CodexUserDecision> continuation;
        std::shared_ptr<Shown> shown = std::make_shared<Shown>();
    };

    // The chat's copy of a question in messages that each fit Telegram: one, or as many as a long one
    // needs, the buttons going with the last.
    static QStringList chatQuestionParts(const CodexUserInputRequest& request);
    // The text of the message with the buttons, for `text`: the question with its hint, or as it ended.
    static QString chatButtonsText(const QString& text, const CodexUserInputRequest& request);
    QString registerRequest(const CodexUserInputRequest& request, const QString& chatID,
                            OneShot<CodexUserDecision> continuation);
    // Removes the request and every text-reply slot naming it; the entry, if it was still there. A
    // terminal asking it stops.
    std::optional<PendingRequest> take(const QString& key);
    // Ends the request with the cancel decision and shows it closed on every front that shows it, with
    // `line`; with `resumeLater` its run hears the decision from the event loop.
    void closeUnanswered(const QString& key, bool resumeLater = false,
                         const QString& line = questionClosedText);
    // The one road by which a request ends, whoever ends it: it is taken from the tables, shown ended on
    // every front that shows it, and its run resumes with `decision`. False when it had ended already.
    bool finish(const QString& key, const CodexUserDecision& decision, const Ending& ending,
                bool resumeLater = false);
    void showEnded(const PendingRequest& pending, const Ending& ending);
    QCoro::Task<void> closeTelegramCopy(QString token, InteractionHosts::TelegramCopy copy, QString text);
    static BridgeSurfaceMessage endedMessage(const CodexUserInputRequest& request, const QString& line);
    static Ending chosenEnding(const CodexUserDecisionOption& option);
    // Whether the message under `hostKey` (canonical) is one that shows the question.
    bool showsAt(const Shown& shown, const QString& hostKey) const;
    QCoro::Task<void> sendToTelegram(QString key, CodexUserInputRequest request, std::shared_ptr<Shown> shown,
                                     QString chatID, bool cancelOnFailure);
    QCoro::Task<void> askOnTerminal(QString key, CodexUserInputRequest request);
    std::optional<QString> optionIDFor(const PendingRequest& pending, const QString& carried) const;

    ChatOutbox& m_outbox;
    InteractionHosts& m_hosts;
    BridgeLog& m_log;
    Hooks m_hooks;
    QHash<QString, PendingRequest> m_requests;
    QHash<QString, QString> m_textRequestKeyByChatID;
    QHash<QString, PendingProviderProgressInput> m_progressInputs;
    // The requests whose question the terminal is asking now, by request key: raised when it ended
    // otherwise.
    QHash<QString, CancellationFlag> m_terminalQuestions;
    // The last requests that ended, oldest first: a tap on a button they still show elsewhere is told.
    QHash<QString, Ended> m_ended;
    QList<QString> m_endedOrder;
    bool m_closed = false;
};

} // namespace corvane
