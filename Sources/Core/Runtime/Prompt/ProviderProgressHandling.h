#pragma once

#include "Runtime/Prompt/ProgressCoalescer.h"
#include "Vocabulary/BridgeFileChangeSummary.h"
#include "Vocabulary/BridgeSurfaceEvent.h"
#include "Vocabulary/ProviderProgressUpdate.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTimer;

namespace corvane {

// Where one run's progress goes: its conversation, the Telegram chat that mirrors it, and its project.
struct ProgressTarget {
    QString conversationID;
    std::optional<QString> telegramChatID;
    QString botToken;
    std::optional<QString> projectPath;
    // The run's live message in that chat (0: none of its own).
    quint64 liveRun = 0;
    // The run the progress is of: each run of a conversation keeps its own held text, flush, merged files
    // and held notes (0: the conversation's progress outside any run).
    quint64 run = 0;
    // The name the fronts give the agent of that run; empty outside a run.
    QString agentName{};
    // The name of the run's exchange in the project transcript; empty outside a run.
    QString memoryExchange{};
};

// Turns an agent's progress reports into surface events: streamed text is batched through the
// run's coalescer and flushed after a quiet spell, each update's kind may be re-resolved, changes of one
// file are merged, and each event goes to the surfaces, to the conversation's memory and to its Telegram
// chat. Every run keeps its own coalescer, flush timer, file-change map and held notes, so two runs, of one
// conversation or of two, never publish into each other or drop what the other holds. Main thread only.
class ProviderProgressHandling : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultFlushDelay{2500};
    // How long the terminal holds back the agent's last message, with the work printed after it, for a reply
    // that may repeat it: past that the work is long, and showing it as it goes matters more than a message
    // told twice.
    static constexpr std::chrono::milliseconds defaultLongestMessageHold{10'000};
    // A run's first work lines are printed on the terminal as they come; past this many, the newest at most
    // once per `terminalWorkInterval`, with how many were left out, so a long run never buries its answer.
    static constexpr int terminalWorkLinesAsTheyCome = 40;
    static constexpr std::chrono::milliseconds terminalWorkInterval{1000};

    struct Hooks {
        std::function<void(const BridgeSurfaceEvent&)> emitEvent;
        // The kind the update is published as; none drops it. Publishes as reported when unset.
        std::function<std::optional<ProviderProgressUpdate>(const ProviderProgressUpdate&)> resolve;
        // The work profile of the conversation's running prompt.
        std::function<std::optional<QString>(const QString& conversationID)> activeWorkProfileID;
        std::function<void(const QString& text, BridgeSurfaceEvent::Kind kind, const ProgressTarget& target)>
            recordProgressMemory;
        // The event kind as reported, for the Telegram rules that look past a re-resolution.
        std::function<void(const BridgeSurfaceEvent& event, BridgeSurfaceEvent::Kind reportedKind,
                           const ProgressTarget& target)>
            deliverToTelegram;
        // The terminal conversation's plain echo of notable progress.
        std::function<void(const QString& line)> echoToTerminal;
    };

    explicit ProviderProgressHandling(Hooks hooks, QObject* parent = nullptr);
    ~ProviderProgressHandling() override;

    void setFlushDelay(std::chrono::milliseconds delay) { m_flushDelay = delay; }
    void setLongestMessageHold(std::chrono::milliseconds hold) { m_longestMessageHold = hold; }

    // One report of a running agent.
    void handle(const ProviderProgressUpdate& update, const ProgressTarget& target);
    // Forgets what the run (0: the conversation outside any run) left: held text, pending flush, merged
    // files.
    void reset(const QString& conversationID, quint64 run = 0);
    // Publishes one released update.
    void publish(const ProviderProgressUpdate& update, const ProgressTarget& target);
    // The conversation's run asks the user something: the limits and notes it held back are told first.
    void releaseHeldLimits(const QString& conversationID, quint64 run = 0);
    // The conversation's run is over and `replyText` is its reply. The limits it held back go to the chat
    // and the terminal now, before the reply, unless the reply offers the recovery from a limit, which
    // tells them already; the errors and statuses held for the terminal go there unless the reply repeats
    // them whole.
    // A run's state goes with it.
    void endRun(const QString& conversationID, const QString& replyText, bool replyCoversLimits,
                quint64 run = 0);

    const ProviderProgressCoalescer* coalescer(const QString& conversationID, quint64 run = 0) const;

private:
    struct HeldTerminalLine {
        // The agent's message, a report (an error or status) or work: a reply that repeats either of the
        // first two tells it.
        enum class Kind { message, report, work };
        Kind kind;
        QString text;
    };

    struct Conversation {
        ProviderProgressCoalescer coalescer;
        QTimer* flushTimer = nullptr;
        ProgressTarget flushTarget;
        QHash<QString, BridgeFileChangeSummary> fileChangeByPath;
        // Limits the agent reported, with where they go, waiting for the run's reply.
        QList<std::pair<BridgeSurfaceEvent, ProgressTarget>> heldLimits;
        // What the terminal is to print, held back, in the order it came. The error or status the agent
        // reported last waits a quiet spell (a run that fails tells its error last, and its reply, which
        // follows at once, repeats it whole); anything printed after it tells it first. The message the
        // agent wrote last waits, with every line the terminal was to print after it, for the agent's next
        // message, its question or its reply (the reply may repeat the message whole, and a line the
        // terminal printed cannot be taken back), but not longer than the longest hold.
        QList<HeldTerminalLine> heldTerminalLines;
        QTimer* noteTimer = nullptr;
        // The statuses the terminal was told in this run: an agent that says again that it works tells
        // nothing new.
        QSet<QString> toldTerminalStatuses;
        // The error the agent reported last, not yet told to the surfaces: most often its run's last word,
        // which the run's failure then repeats. Told when anything else of the run is.
        std::optional<BridgeSurfaceEvent> heldSurfaceError;
        // Tells the held error after a quiet spell: a run that waits on (a model service out of reach,
        // say) is not its end, and the surfaces hear what it waits on.
        QTimer* errorTimer = nullptr;
        // The terminal's work lines of the run: how many were printed as they came, the newest one waiting
        // for its turn past them, and how many were left out before it.
        int workLinesPrinted = 0;
        std::optional<QString> heldWork;
        int workLeftOut = 0;
        QTimer* workTimer = nullptr;
    };

    // The state of one run of a conversation.
    static QString stateKey(const QString& conversationID, quint64 run);
    static QString stateKey(const ProgressTarget& target) {
        return stateKey(target.conversationID, target.run);
    }
    Conversation& conversation(const QString& key);
    void flush(const QString& key);
    ProviderProgressUpdate mergeFileChange(const ProviderProgressUpdate& update, Conversation& state);
    // The event's copies outside the surfaces: the terminal's echo and the Telegram chat.
    void deliverOutside(const BridgeSurfaceEvent& event, const ProgressTarget& target);
    // The terminal's copy of a message the agent wrote: what was held is printed first, but for the
    // messages this one repeats whole, which it stands for; it is held then.
    void holdAgentMessage(Conversation& state, const QString& text);
    // An error or status for the terminal: printed after a quiet spell if nothing comes first, unless a
    // message of the agent's is held. The same words again tell nothing new.
    void holdReport(Conversation& state, const QString& text);
    // A line the terminal prints now, unless a message of the agent's is held: it then waits behind it.
    void printOnTerminal(Conversation& state, const QString& text);
    // A work line for the terminal: printed now while the run has printed few, else held as the newest.
    void printWork(Conversation& state, const QString& text);
    // The newest work line held, after the count of those left out before it.
    void printHeldWork(Conversation& state);
    void echoHeldLines(Conversation& state);
    static bool holdsAgentMessage(const Conversation& state);
    // Tells the surfaces the error held back, if any.
    void emitHeldError(Conversation& state);

    Hooks m_hooks;
    std::chrono::milliseconds m_flushDelay = defaultFlushDelay;
    std::chrono::milliseconds m_longestMessageHold = defaultLongestMessageHold;
    QHash<QString, std::shared_ptr<Conversation>> m_conversations;
};

class ProgressExamples;

// What the local classifiers make of a reported update: its family may move it to another kind or drop
// it (none), then the output category of its text may move it again.
std::optional<ProviderProgressUpdate> resolveWithProgressClassifiers(const ProviderProgressUpdate& update,
                                                                     const ProgressExamples& examples);

// The plain text of an event for transcripts: its trimmed text and the rendered file change.
QString surfaceEventTranscriptText(const BridgeSurfaceEvent& event);

} // namespace corvane
