#pragma once

#include "Process/TUIRawLogEntry.h"

#include <QCoroTask>
#include <functional>

namespace corvane {

// Fixed for the life of a capture session.
struct TUIRawCaptureMetadata {
    QString sessionID;
    TUIRawRunKind runKind = TUIRawRunKind::shell;
    std::optional<AgentProvider> provider;
    QStringList command;
    std::optional<QString> cwd;
    TUITerminalGeometry terminal;

    bool operator==(const TUIRawCaptureMetadata&) const = default;

    // New sessions get a fresh random id and a 100x30 xterm-256color geometry.
    static TUIRawCaptureMetadata forShellCommand(const QString& commandLine, std::optional<QString> cwd = {});
    // A custom provider's run names no agent: its command is the user's own.
    static TUIRawCaptureMetadata forAgent(std::optional<AgentProvider> provider, QStringList command,
                                          std::optional<QString> cwd = {});
    static TUIRawCaptureMetadata forScript(QStringList command, std::optional<QString> cwd = {});
};

// The raw capture of one run: a start entry, one entry per output chunk and an end entry, numbered from
// 1 and handed in order to the recorder. Used from one thread at a time; every entry is made and
// recorded within the call that causes it.
class TUIRawCaptureSession {
public:
    using Recorder = std::function<void(const TUIRawLogEntry&)>;
    using Flush = std::function<QCoro::Task<void>()>;

    explicit TUIRawCaptureSession(TUIRawCaptureMetadata metadata, Recorder recorder = writerQueueRecorder(),
                                  Flush flush = writerQueueFlush());

    const TUIRawCaptureMetadata& metadata() const { return m_metadata; }
    bool hasStarted() const { return m_hasStarted; }
    bool hasEnded() const { return m_hasEnded; }

    // The first call makes the start entry; later ones are ignored.
    void start(std::optional<QString> note = {});
    // One chunk as received. Without a normalised form the chunk is normalised here; an empty normalised
    // text is left out. Ignored after the end.
    void record(const QString& raw, TUIRawLogStream stream, std::optional<QString> normalized = {},
                std::optional<QString> note = {});
    // The end entry, once; returns after the flush, so every earlier entry has passed the recorder's queue.
    QCoro::Task<void> end(std::optional<int> exitCode = {}, std::optional<QString> note = {});

    // The process-wide writer queue that every session of the system records to. It keeps nothing: its
    // only promise is order, and the flush completes after every item submitted before it.
    static Recorder writerQueueRecorder();
    static Flush writerQueueFlush();
    // Runs `work` on the writer queue after everything submitted so far.
    static void submitToWriterQueue(std::function<void()> work);

private:
    void makeEntry(TUIRawLogEventKind event, std::optional<TUIRawLogStream> stream,
                   std::optional<QString> raw, std::optional<QString> normalized, std::optional<int> exitCode,
                   std::optional<QString> note);

    TUIRawCaptureMetadata m_metadata;
    Recorder m_recorder;
    Flush m_flush;
    int m_sequence = 0;
    bool m_hasStarted = false;
    bool m_hasEnded = false;
};

} // namespace corvane
