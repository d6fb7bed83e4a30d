/*
 * Numbers and stamps the events of one captured run and passes each to a recorder. Starting,
 * recording and ending all go through makeEntry, and two flags keep the start entry first and the
 * end entry last. The default recorder and flush share one process-wide queue, served by an event
 * loop in posting order. A flush is therefore just one more item: once it has run, the items
 * posted before it have run too.
 */
#include "Process/TUIRawCaptureSession.h"

#include "Platform/OneShot.h"
#include "Process/TerminalOutput.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QObject>
#include <QThread>
#include <QUuid>

namespace corvane {

namespace {

// The writer queue is an object of the main thread: posted work runs there one item at a time, in the
// order it was posted. Created on first use and never released.
QObject* writerQueue() {
    static QObject* queue = [] {
        auto* object = new QObject;
        object->setObjectName(QStringLiteral("dev.corvane.Corvane.tui-raw-writer"));
        // Queued calls run in the thread their target object belongs to, which at first is the
        // thread that happens to make the first call. The move must come from that same thread, so
        // it is done here, right after creation.
        if (auto* app = QCoreApplication::instance(); app && object->thread() != app->thread())
            object->moveToThread(app->thread());
        return object;
    }();
    return queue;
}

// The terminal geometry is not set here and keeps its defaults. The session id is a random UUID in
// upper case, without braces.
TUIRawCaptureMetadata makeMetadata(TUIRawRunKind kind, std::optional<AgentProvider> provider,
                                   QStringList command, std::optional<QString> cwd) {
    TUIRawCaptureMetadata metadata;
    metadata.sessionID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    metadata.runKind = kind;
    metadata.provider = provider;
    metadata.command = std::move(command);
    metadata.cwd = std::move(cwd);
    return metadata;
}

} // namespace

TUIRawCaptureMetadata TUIRawCaptureMetadata::forShellCommand(const QString& commandLine,
                                                             std::optional<QString> cwd) {
    // The command is kept as an argument list, so a command line such as "ls -l" stays one element
    // after "-lc", spaces included.
    return makeMetadata(TUIRawRunKind::shell, std::nullopt,
                        {QStringLiteral("/bin/zsh"), QStringLiteral("-lc"), commandLine}, std::move(cwd));
}

TUIRawCaptureMetadata TUIRawCaptureMetadata::forAgent(std::optional<AgentProvider> provider,
                                                      QStringList command, std::optional<QString> cwd) {
    return makeMetadata(TUIRawRunKind::aiCLI, provider, std::move(command), std::move(cwd));
}

TUIRawCaptureMetadata TUIRawCaptureMetadata::forScript(QStringList command, std::optional<QString> cwd) {
    return makeMetadata(TUIRawRunKind::script, std::nullopt, std::move(command), std::move(cwd));
}

TUIRawCaptureSession::TUIRawCaptureSession(TUIRawCaptureMetadata metadata, Recorder recorder, Flush flush)
    : m_metadata(std::move(metadata)), m_recorder(std::move(recorder)), m_flush(std::move(flush)) {}

void TUIRawCaptureSession::start(std::optional<QString> note) {
    if (m_hasStarted)
        return;
    // Set before the entry is made, so a recorder that calls back into the session cannot cause a
    // second start entry.
    m_hasStarted = true;
    makeEntry(TUIRawLogEventKind::sessionStart, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
              std::move(note));
}

void TUIRawCaptureSession::record(const QString& raw, TUIRawLogStream stream,
                                  std::optional<QString> normalized, std::optional<QString> note) {
    if (m_hasEnded)
        return;
    // A chunk that comes before any start call gets the start entry made first: that entry is
    // number 1 and the chunk number 2.
    if (!m_hasStarted)
        start();
    // A normalised form that is given but empty is taken as the answer and not worked out again;
    // only a missing one is computed from the raw text.
    QString plain = normalized ? *normalized : normalizeTerminalOutput(raw);
    std::optional<QString> kept = plain.isEmpty() ? std::nullopt : std::optional(std::move(plain));
    makeEntry(TUIRawLogEventKind::streamChunk, stream, raw, std::move(kept), std::nullopt, std::move(note));
}

QCoro::Task<void> TUIRawCaptureSession::end(std::optional<int> exitCode, std::optional<QString> note) {
    if (m_hasEnded)
        co_return;
    if (!m_hasStarted)
        start();
    // Set before the wait below, so chunks that arrive while the flush is pending are ignored. A
    // second call in that time returns at once and does not wait for the flush.
    m_hasEnded = true;
    makeEntry(TUIRawLogEventKind::sessionEnd, std::nullopt, std::nullopt, std::nullopt, exitCode,
              std::move(note));
    if (m_flush)
        co_await m_flush();
}

void TUIRawCaptureSession::makeEntry(TUIRawLogEventKind event, std::optional<TUIRawLogStream> stream,
                                     std::optional<QString> raw, std::optional<QString> normalized,
                                     std::optional<int> exitCode, std::optional<QString> note) {
    TUIRawLogEntry entry;
    // Counting up before use makes the first entry number 1. The number advances even when there
    // is no recorder.
    entry.sequence = ++m_sequence;
    // The time is UTC in whole seconds, so entries within one second are told apart by their
    // sequence number.
    entry.timestamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    entry.sessionID = m_metadata.sessionID;
    entry.event = event;
    entry.runKind = m_metadata.runKind;
    entry.provider = m_metadata.provider;
    entry.command = m_metadata.command;
    entry.cwd = m_metadata.cwd;
    entry.terminal = m_metadata.terminal;
    entry.stream = stream;
    entry.raw = std::move(raw);
    entry.normalized = std::move(normalized);
    entry.exitCode = exitCode;
    entry.note = std::move(note);
    if (m_recorder)
        m_recorder(entry);
}

void TUIRawCaptureSession::submitToWriterQueue(std::function<void()> work) {
    // The queued connection is needed even on the main thread: a direct call there would run the
    // work ahead of items still waiting.
    QMetaObject::invokeMethod(writerQueue(), std::move(work), Qt::QueuedConnection);
}

TUIRawCaptureSession::Recorder TUIRawCaptureSession::writerQueueRecorder() {
    return [](const TUIRawLogEntry& entry) {
        // Nothing is stored: the entry only passes through the queue, keeping its place in line.
        submitToWriterQueue([entry] { Q_UNUSED(entry); });
    };
}

TUIRawCaptureSession::Flush TUIRawCaptureSession::writerQueueFlush() {
    return []() -> QCoro::Task<void> {
        OneShot<bool> passed;
        // Only the event loop of the queue's thread can run this item, so the wait must suspend
        // the coroutine; blocking the main thread here would keep the item from running.
        submitToWriterQueue([passed] { passed.fulfil(true); });
        co_await passed;
    };
}

} // namespace corvane
