#pragma once

#include "Process/TerminalReplayBuffer.h"
#include "Process/Utf8StreamDecoder.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>

class QSocketNotifier;

namespace corvane {

// One interactive login shell, or one shell command, on a pseudo-terminal: the embedded terminal's
// process. Output is gathered into one chunk per 33 ms burst and kept, bounded, for a view that attaches
// later; input and window sizes go to the terminal. Used on the main thread; reading is driven by the
// event loop, so the session needs no lock.
class BridgeTerminalSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QDateTime startedAt READ startedAt NOTIFY startedAtChanged)

public:
    static constexpr std::chrono::milliseconds kOutputCoalescing{33};
    // A shell that ignores its hang-up is killed this long after a stop.
    static constexpr std::chrono::milliseconds kStopGracePeriod{500};
    // A view that was to say its size and has not by now (a page that does not load) gets the shell at
    // the size last known.
    static constexpr std::chrono::milliseconds kDrawnSizeWait{3000};
    static constexpr int kDefaultRows = 30;
    static constexpr int kDefaultColumns = 100;
    static inline const QString kShellPath = QStringLiteral("/bin/zsh");
    static inline const QString kStartFailureLine = QStringLiteral("Failed to start terminal.\r\n");

    explicit BridgeTerminalSession(QObject* parent = nullptr);
    ~BridgeTerminalSession() override;
    BridgeTerminalSession(const BridgeTerminalSession&) = delete;
    BridgeTerminalSession& operator=(const BridgeTerminalSession&) = delete;

    // Starts "zsh -l", or "zsh -lc <command>", in `workingDirectory`. Ignored for an empty directory, and
    // while a shell already runs (or waits to start) in the same directory and no command is given;
    // otherwise the running shell is stopped first and the replay buffer starts empty. A shell whose
    // user has no zsh start-up files reads ours (see the source).
    void startTerminalProcess(const QString& workingDirectory,
                              const std::optional<QString>& command = std::nullopt);
    // Said by a view that is to draw the session, before the shell starts: what the shell draws first
    // (a prompt, a menu laid out to the width) must fit the view, so a start waits for the view's first
    // size (resize), or for kDrawnSizeWait. A session that has been given a size already starts at once.
    void awaitDrawnSize();
    bool awaitsDrawnSize() const { return m_awaitsDrawnSize; }
    // Whether a size was given (by a view, or by the caller): the size a view draws this session at.
    bool hasDrawnSize() const { return m_hasDrawnSize; }
    // Hangs up the shell (SIGKILL follows after the grace period if it will not go) and drops output not
    // yet published; the replay buffer stays.
    void stop();
    // Clamped to 2...65535 columns and 1...65535 rows; applied at once to a running terminal, otherwise
    // at the next start (and a start that waited for it goes ahead).
    void resize(qint64 columns, qint64 rows);
    // Dropped when no terminal is open. Input the terminal cannot take at once is written as it drains.
    void sendInput(const QByteArray& bytes);
    // A view that draws slower than the shell writes holds the output back: while any hold lasts nothing
    // is read from the terminal, so the shell waits in its writes, as on any terminal, instead of the
    // output piling up in memory. Every hold is released once.
    void holdOutput();
    void releaseOutput();

    bool isRunning() const { return m_isRunning; }
    // Invalid whenever the session is not running.
    QDateTime startedAt() const { return m_startedAt; }
    bool hasOpenTerminal() const { return m_masterFd >= 0; }
    // Everything published since the last start, cut to its last 500,000 Unicode scalars.
    QString replayBuffer() const { return m_replay.text(); }
    QString workingDirectory() const { return m_cwd; }
    int terminalColumns() const { return m_columns; }
    int terminalRows() const { return m_rows; }
    qint64 childPid() const { return m_childPid; }
    // Whether stopping the session now ends more than an idle prompt: the shell has handed its terminal to
    // a command (the terminal's foreground process group is another than the shell's own), or any other
    // living process is of the shell's session (a job in the background, `sleep 120 &`), since the
    // hang-up reaches those too.
    bool runsACommand() const;

signals:
    // One coalesced piece of output (or the start-failure line), in order.
    void outputChunk(const QString& text);
    void isRunningChanged(bool running);
    void startedAtChanged();

private:
    void readAvailable();
    void append(const QString& text);
    void flush();
    void endOfOutput();
    void writeQueuedInput();
    void launch(const std::optional<QString>& command);
    void launchWaitingStart();
    void closeTerminal();
    void hangUpChild();
    void setRunning(bool running, const QDateTime& startedAt);

    bool m_isRunning = false;
    QDateTime m_startedAt;
    int m_masterFd = -1;
    qint64 m_childPid = -1;
    QString m_cwd;
    TerminalReplayBuffer m_replay;
    QString m_pendingOutput;
    QTimer m_flushTimer;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QByteArray m_queuedInput;
    int m_outputHolds = 0;
    Utf8StreamDecoder m_decoder;
    bool m_awaitsDrawnSize = false;
    bool m_hasDrawnSize = false;
    // A start waiting for the view's size, with its command.
    std::optional<std::optional<QString>> m_waitingStart;
    QTimer m_drawnSizeTimer;
    int m_rows = kDefaultRows;
    int m_columns = kDefaultColumns;
};

} // namespace corvane
