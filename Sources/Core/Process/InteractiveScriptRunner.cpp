/*
 * Runs a script as a child process and holds a dialogue with it. Process callbacks queue raw
 * chunks per stream; one reader coroutine per stream decodes them, cuts them into lines and sorts
 * questions from output. Output goes to a capped buffer for the result and to a batcher for the
 * caller, while a question halts its reader until the answer has been written to the script's
 * input pipe. The state of a run is shared by these coroutines and outlives the runner if need be.
 * The batcher is finished only after both readers have ended, as they feed it.
 */
#include "Process/InteractiveScriptRunner.h"

#include "Platform/FileDescriptorIO.h"
#include "Platform/GraphemeText.h"
#include "Platform/OneShot.h"
#include "Process/ChildRun.h"
#include "Process/ScriptInputProtocol.h"
#include "Process/TUIRawCaptureSession.h"

#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace corvane {

namespace {

// A stateful UTF-8 decoder that can tell whether the bytes of an unfinished character are still held.
class StreamDecoder : public QStringDecoder {
public:
    StreamDecoder() : QStringDecoder(QStringDecoder::Utf8) {}
    // The converter keeps the bytes of a cut character between calls; a count above zero at the
    // end of the stream means it stopped in the middle of one.
    bool holdsPartialCharacter() const { return state.remainingChars > 0; }
};

void ignoreBrokenPipes() {
    // A write to a script that has closed its input must fail with an error, not end the bridge.
    static std::once_flag once;
    // The signal's disposition belongs to the whole process, so setting it once is enough.
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// The text a stream keeps for the result: the newest whole lines within a character limit; only a single
// line on its own is ever cut, and then from its start.
class StreamOutputBuffer {
public:
    explicit StreamOutputBuffer(qsizetype limit) : m_limit(limit) {}

    // Sizes are counted in graphemes, plus one for the line break between two held lines. With a
    // limit of 10, lines of 4 and 5 make 4 + 5 + 1 = 10 and fit; a third of 3 makes 14, so the
    // first goes with its break and 9 remain.
    void append(QString line) {
        if (m_limit <= 0)
            return;
        qsizetype count = graphemeCount(line);
        if (count > m_limit) {
            line = lastGraphemes(line, m_limit);
            count = m_limit;
        }
        m_lines.push_back(std::move(line));
        m_counts.push_back(count);
        m_characterCount += count;
        if (held() >= 2)
            m_characterCount += 1;
        while (m_characterCount > m_limit) {
            if (held() > 1) {
                m_characterCount -= m_counts[m_first] + 1;
                ++m_first;
            } else {
                m_lines[m_first] = lastGraphemes(m_lines[m_first], m_limit);
                m_counts[m_first] = graphemeCount(m_lines[m_first]);
                m_characterCount = m_counts[m_first];
                break;
            }
        }
        // Dropped lines are only stepped over at first; erasing them from the front of the vectors
        // moves all that follow, so it waits until 512 have gathered. The index must then return
        // to 0.
        if (m_first >= 512) {
            m_lines.erase(m_lines.begin(), m_lines.begin() + m_first);
            m_counts.erase(m_counts.begin(), m_counts.begin() + m_first);
            m_first = 0;
        }
    }

    QString text() const {
        QString joined;
        for (std::size_t i = m_first; i < m_lines.size(); ++i) {
            if (i > m_first)
                joined += QLatin1Char('\n');
            joined += m_lines[i];
        }
        return joined;
    }

private:
    std::size_t held() const { return m_lines.size() - m_first; }

    qsizetype m_limit;
    std::vector<QString> m_lines;
    // Runs parallel to `m_lines`: both grow and shrink together.
    std::vector<qsizetype> m_counts;
    // Covers the held lines from `m_first` on, with the breaks that `text` puts between them.
    qsizetype m_characterCount = 0;
    std::size_t m_first = 0;
};

} // namespace

// Collects output lines and hands them to the output handler: at once when 64 wait, else 100 ms after
// the first, one delivery at a time. When the handler falls behind, the oldest lines beyond 256 are
// dropped and counted instead of holding up the reader.
class InteractiveScriptRunner::Batcher : public std::enable_shared_from_this<Batcher> {
public:
    explicit Batcher(OutputHandler handler) : m_handler(std::move(handler)) {
        m_flushTimer.setSingleShot(true);
        // The timer is a member, so the connection ends with the batcher and the captured `this`
        // stays valid.
        QObject::connect(&m_flushTimer, &QTimer::timeout, [this] { flushTimerFired(); });
    }

    void append(InteractiveScriptOutput output) {
        m_pending.push_back(std::move(output));
        if (m_pending.size() > static_cast<std::size_t>(kPendingLineLimit)) {
            // With 256 lines waiting, one more makes an excess of 1: the oldest line goes, and the
            // next batch reports it.
            const auto excess = m_pending.size() - kPendingLineLimit;
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(excess));
            m_droppedLineCount += static_cast<int>(excess);
        }
        // Lines that arrive during a delivery only gather here; `deliveryFinished` decides when
        // they go.
        if (m_delivering)
            return;
        if (m_pending.size() >= static_cast<std::size_t>(kDeliveryLineCount))
            startDelivery();
        else
            scheduleFlush();
    }

    // Every line appended so far has reached the handler. `finish` also makes later leftovers go at once.
    QCoro::Task<void> finish() {
        m_isFinishing = true;
        return waitUntilDelivered(m_finishing);
    }
    QCoro::Task<void> drain() { return waitUntilDelivered(m_draining); }

private:
    // Starts a delivery if lines wait and none is under way, then sleeps until the queue has run
    // empty. The second look at `m_delivering` is needed because a handler that never suspends has
    // already finished by then, and nobody would wake the waiter.
    QCoro::Task<void> waitUntilDelivered(std::vector<OneShot<bool>>& waiters) {
        m_flushTimer.stop();
        if (!m_delivering && !m_pending.empty())
            startDelivery();
        if (!m_delivering)
            co_return;
        OneShot<bool> delivered;
        waiters.push_back(delivered);
        co_await delivered;
    }

    void scheduleFlush() {
        if (!m_flushTimer.isActive())
            m_flushTimer.start(kFlushDelayMs);
    }

    void flushTimerFired() {
        if (!m_delivering && !m_pending.empty())
            startDelivery();
    }

    // Call only when no delivery is under way. The flag must be set before `deliver`, which may
    // run to its end inside the call and clear it; set afterwards, it would stay true and block
    // every later batch.
    void startDelivery() {
        m_flushTimer.stop();
        InteractiveScriptOutputBatch batch;
        batch.outputs = QList<InteractiveScriptOutput>(m_pending.begin(), m_pending.end());
        batch.droppedLineCount = std::exchange(m_droppedLineCount, 0);
        m_pending.clear();
        m_delivering = true;
        deliver(shared_from_this(), std::move(batch));
    }

    // Static with its own owning pointer, so the batcher lives as long as the handler takes. The
    // returned task is not kept: the coroutine starts at once and goes on without it.
    static QCoro::Task<void> deliver(std::shared_ptr<Batcher> self, InteractiveScriptOutputBatch batch) {
        if (self->m_handler)
            co_await self->m_handler(std::move(batch));
        self->deliveryFinished();
    }

    // Waiters are released only when nothing is left, so lines that came in during the delivery
    // are covered too. Ten such lines go out at once if someone waits in `drain` or the run is
    // finishing; otherwise they wait for the timer.
    void deliveryFinished() {
        m_delivering = false;
        if (!m_pending.empty()) {
            if (m_isFinishing || m_pending.size() >= static_cast<std::size_t>(kDeliveryLineCount) ||
                !m_draining.empty())
                startDelivery();
            else
                scheduleFlush();
            return;
        }
        // Both lists are emptied before anyone is woken, so a waiter that registers again lands in
        // a new list and not in the one being walked.
        auto finishing = std::exchange(m_finishing, {});
        auto draining = std::exchange(m_draining, {});
        for (const auto& waiter : finishing)
            waiter.fulfil(true);
        for (const auto& waiter : draining)
            waiter.fulfil(true);
    }

    OutputHandler m_handler;
    std::deque<InteractiveScriptOutput> m_pending;
    int m_droppedLineCount = 0;
    bool m_delivering = false;
    bool m_isFinishing = false;
    QTimer m_flushTimer;
    std::vector<OneShot<bool>> m_finishing;
    std::vector<OneShot<bool>> m_draining;
};

// One output stream of the script: process callbacks fill `chunks`, and a single reader takes them
// out and owns the rest of the state.
struct InteractiveScriptRunner::Stream {
    explicit Stream(TUIRawLogStream kind) : kind(kind) {}

    TUIRawLogStream kind;
    std::deque<QByteArray> chunks;
    bool ended = false;
    // Set only while the reader sleeps on an empty queue.
    std::optional<OneShot<bool>> waiter;
    StreamDecoder decoder;
    // The latest output lines since the last question, used to complete the next one.
    QStringList recent;
    StreamOutputBuffer buffer{kStreamCharacterLimit};
};

// Everything one run needs, shared by `run` and both readers so that it remains when the runner is
// destroyed.
struct InteractiveScriptRunner::Run {
    std::shared_ptr<ChildRun> child;
    QString directivePrefix;
    // Our write end of the script's input pipe; -1 once closed.
    int stdinFd = -1;
    bool stopped = false;
    std::shared_ptr<Batcher> batcher;
    std::shared_ptr<TUIRawCaptureSession> rawLog;
    InputHandler inputHandler;
    std::shared_ptr<Stream> out = std::make_shared<Stream>(TUIRawLogStream::stdout);
    std::shared_ptr<Stream> err = std::make_shared<Stream>(TUIRawLogStream::stderr);

    ~Run() { closeStdin(); }

    // May be called repeatedly. Resetting the descriptor matters: its number can be reused, and a
    // second close would then hit someone else's file.
    void closeStdin() {
        if (stdinFd >= 0) {
            ::close(stdinFd);
            stdinFd = -1;
        }
    }

    // Readers resume from the event loop, never inside a QProcess signal.
    void push(Stream& stream, QByteArray bytes, bool end) {
        if (!bytes.isEmpty())
            stream.chunks.push_back(std::move(bytes));
        if (end)
            stream.ended = true;
        if (stream.waiter && (!stream.chunks.empty() || stream.ended)) {
            // Taking the waiter out first means that another chunk arriving before the queued call
            // runs cannot fulfil it twice.
            OneShot<bool> waiter = *std::exchange(stream.waiter, std::nullopt);
            QMetaObject::invokeMethod(
                &child->process(), [waiter] { waiter.fulfil(true); }, Qt::QueuedConnection);
        }
    }
};

InteractiveScriptRunner::InteractiveScriptRunner(QString directivePrefix, QObject* parent)
    : QObject(parent), m_directivePrefix(std::move(directivePrefix)) {}

InteractiveScriptRunner::~InteractiveScriptRunner() {
    terminate();
}

std::optional<InteractiveScriptRequest>
InteractiveScriptRunner::parseInputDirective(const QString& line) const {
    // The namespace is needed: the bare name would find this member function, which hides the free
    // one.
    return corvane::parseInputDirective(line, m_directivePrefix);
}

// "yes" is sent as "yes" plus a line break, and an empty text as a lone line break, which equals
// pressing Return.
bool InteractiveScriptRunner::sendInput(const QString& text) {
    if (!m_current || m_current->stdinFd < 0)
        return false;
    QByteArray bytes = text.toUtf8();
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
    return writeAll(m_current->stdinFd, bytes);
}

void InteractiveScriptRunner::terminate() {
    // Cleared first, so `isRunning` and `sendInput` see no script from here on; the local pointer
    // keeps the run alive for the steps below.
    auto run = std::exchange(m_current, nullptr);
    if (!run)
        return;
    run->stopped = true;
    run->closeStdin();
    run->child->stop();
}

// The queued call runs in the runner's own thread and is dropped if the runner is destroyed
// before. It stops whichever run is current when it arrives.
void InteractiveScriptRunner::requestTermination() {
    QMetaObject::invokeMethod(
        this, [this] { terminate(); }, Qt::QueuedConnection);
}

QCoro::Task<InteractiveScriptRunner::Outcome>
InteractiveScriptRunner::run(QString executable, QStringList arguments, QString workingDirectory,
                             std::optional<EnvironmentMap> environment, double timeoutSeconds,
                             std::shared_ptr<TUIRawCaptureSession> rawLog, OutputHandler outputHandler,
                             InputHandler inputHandler) {
    ignoreBrokenPipes();
    // The runner may be destroyed while this coroutine is suspended, so after the first wait its
    // members are reached only through this pointer.
    QPointer<InteractiveScriptRunner> self(this);
    auto run = std::make_shared<Run>();
    run->directivePrefix = m_directivePrefix;
    run->rawLog = rawLog;
    run->inputHandler = std::move(inputHandler);

    // The script's standard input is a pipe of our own, so answers are written straight to it and a
    // failed write is known at once.
    int fds[2];
    // Close-on-exec keeps the write end out of child processes; a copy held there would stop the
    // script from seeing the end of its input after `closeStdin`.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        co_return std::unexpected(
            ShellCommandRunnerError::launchFailed(QString::fromLocal8Bit(::strerror(errno))));
    const int childInput = fds[0];
    // Made non-blocking below, so that a full pipe makes a write return instead of holding the
    // thread inside it.
    run->stdinFd = fds[1];
    ::fcntl(run->stdinFd, F_SETFL, ::fcntl(run->stdinFd, F_GETFL) | O_NONBLOCK);

    run->child = ChildRun::create({std::move(executable), std::move(arguments), std::move(workingDirectory),
                                   std::move(environment), timeoutSeconds, childInput});
    ChildRun& child = *run->child;
    // The run owns the child and the child holds these callbacks; an owning pointer in them would
    // form a cycle that is never freed.
    std::weak_ptr<Run> weak = run;
    child.onStandardOutput([weak](QByteArray chunk) {
        if (auto r = weak.lock())
            r->push(*r->out, std::move(chunk), false);
    });
    child.onStandardError([weak](QByteArray chunk) {
        if (auto r = weak.lock())
            r->push(*r->err, std::move(chunk), false);
    });
    // Queues what is still unread and marks both streams as ended; without that mark the readers
    // would sleep for good.
    child.onFinish([weak] {
        if (auto r = weak.lock()) {
            r->push(*r->out, r->child->process().readAllStandardOutput(), true);
            r->push(*r->err, r->child->process().readAllStandardError(), true);
        }
    });

    // Our copy of the read end is closed only after the start, which needs it. It must not stay
    // open: as long as a reader exists, a write to a script that has gone would not fail.
    child.start();
    ::close(childInput);
    // Input can be sent (it waits in the pipe) as soon as the child exists.
    const auto previous = std::exchange(m_current, run);
    // After a failed start the earlier run becomes current again, unless `terminate` or another
    // run has changed `m_current` during the wait.
    if (!co_await child.launched()) {
        run->closeStdin();
        if (self && self->m_current == run)
            self->m_current = previous;
        co_return std::unexpected(ShellCommandRunnerError::launchFailed(child.launchError()));
    }
    if (outputHandler)
        run->batcher = std::make_shared<Batcher>(std::move(outputHandler));

    // Both readers start here and run side by side, although their results are awaited one after
    // the other. Chunks that came in earlier are waiting in the queues.
    auto stdoutText = readOutputStream(run, run->out);
    auto stderrText = readOutputStream(run, run->err);
    co_await child.finished();
    ShellCommandResult result;
    result.exitCode = child.process().exitCode();
    result.stdout = co_await stdoutText;
    result.stderr = co_await stderrText;
    if (run->batcher)
        co_await run->batcher->finish();
    // A later run or `terminate` may have replaced the entry by now; it is then not ours to clear.
    if (self && self->m_current == run)
        self->m_current = nullptr;
    run->closeStdin();
    if (rawLog)
        co_await rawLog->end(result.exitCode);
    result.timedOut = child.timedOut();
    result.stopped = run->stopped;
    co_return result;
}

QCoro::Task<QString> InteractiveScriptRunner::readOutputStream(std::shared_ptr<Run> run,
                                                               std::shared_ptr<Stream> stream) {
    const QString prefix = run->directivePrefix;
    QString pending;
    // One line: a marker becomes a request; anything else is output.
    auto takeLine = [&](QString line) -> std::optional<InteractiveScriptRequest> {
        // A marker line is left out of the result, the recent lines and the batches.
        if (auto request = corvane::parseInputDirective(line, prefix))
            return request;
        stream->buffer.append(line);
        stream->recent.append(line);
        if (stream->recent.size() > kRecentLineLimit)
            stream->recent.removeFirst();
        // Comes last, because it moves the line away after the buffer and the recent lines have
        // taken theirs.
        if (run->batcher)
            run->batcher->append({std::move(line), stream->kind});
        return std::nullopt;
    };

    for (;;) {
        if (stream->chunks.empty()) {
            // Looked at only when the queue is empty, so chunks queued together with the end mark
            // are still read.
            if (stream->ended)
                break;
            OneShot<bool> wake;
            stream->waiter = wake;
            co_await wake;
            continue;
        }
        const QByteArray chunk = std::move(stream->chunks.front());
        stream->chunks.pop_front();
        const QString text = stream->decoder.decode(chunk);
        // Happens when a chunk holds just part of a character; the decoder keeps those bytes for
        // the next chunk.
        if (text.isEmpty())
            continue;
        if (run->rawLog)
            run->rawLog->record(text, stream->kind);

        // Chunks do not end where lines do, and only new text is searched for breaks. "ab\ncd"
        // yields "ab" and leaves "cd"; after "e\n" the search starts at index 2 and yields "cde".
        qsizetype scanFrom = pending.size();
        pending += text;
        qsizetype lineStart = 0;
        for (;;) {
            const qsizetype lineFeed = pending.indexOf(QLatin1Char('\n'), scanFrom);
            if (lineFeed < 0)
                break;
            QString line = pending.mid(lineStart, lineFeed - lineStart);
            lineStart = scanFrom = lineFeed + 1;
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            // Reading of this stream rests until the answer is written, so later lines are not
            // handled ahead of the question; new chunks queue up meanwhile.
            if (auto request = takeLine(std::move(line)))
                co_await exchange(run, stream, *request, true);
        }
        if (lineStart > 0)
            pending.remove(0, lineStart);

        // A prompt usually ends without a line break while the script waits, so the unfinished
        // line is examined too. It joins the result text but not the batches, as it reaches the
        // caller as a request. Clearing it afterwards keeps it from being detected again.
        if (!pending.isEmpty() && stream->kind == TUIRawLogStream::stdout) {
            if (auto request = detectInlineScriptPrompt(pending)) {
                stream->buffer.append(pending);
                co_await exchange(run, stream, *request, false);
                pending.clear();
            }
        }
    }

    // Bytes of a character the stream never finished are shown, not lost.
    if (stream->decoder.holdsPartialCharacter())
        pending += QChar(QChar::ReplacementCharacter);
    if (!pending.isEmpty()) {
        if (pending.endsWith(QLatin1Char('\r')))
            pending.chop(1);
        if (auto request = takeLine(pending))
            co_await exchange(run, stream, *request, true);
    }
    QString text = stream->buffer.text();
    co_return text;
}

// Puts one question to the input handler and writes the answer. Marker requests get a reply line
// that carries the request's id, inline prompts a plain answer. Without a handler the answer is a
// cancellation.
QCoro::Task<void> InteractiveScriptRunner::exchange(std::shared_ptr<Run> run, std::shared_ptr<Stream> stream,
                                                    InteractiveScriptRequest request, bool markerRequest) {
    const InteractiveScriptRequest completed = enrichScriptRequest(std::move(request), stream->recent);
    // The next question gets only lines printed after this one as context.
    stream->recent.clear();
    // The output before the question must have reached the caller before the question does.
    if (run->batcher)
        co_await run->batcher->drain();
    InteractiveScriptResponse response = InteractiveScriptCancel{};
    if (run->inputHandler)
        response = co_await run->inputHandler(completed);
    const QByteArray reply =
        markerRequest ? scriptInputResponseLine(completed.id, response) : plainAnswerLine(response);
    // After `terminate` the script's input is closed and the answer has nowhere to go.
    if (run->stdinFd >= 0)
        writeAll(run->stdinFd, reply);
}

} // namespace corvane
