#pragma once

#include "Process/EnvironmentMap.h"
#include "Process/InteractiveScriptRequest.h"
#include "Process/ShellCommandResult.h"
#include "Process/TUIRawLogEntry.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class TUIRawCaptureSession;

// One output line of a script, without its line break.
struct InteractiveScriptOutput {
    QString text;
    TUIRawLogStream stream = TUIRawLogStream::stdout;
    bool operator==(const InteractiveScriptOutput&) const = default;
};

// Lines handed to the output handler together, and how many were dropped before them because the
// handler fell behind.
struct InteractiveScriptOutputBatch {
    QList<InteractiveScriptOutput> outputs;
    int droppedLineCount = 0;
    bool operator==(const InteractiveScriptOutputBatch&) const = default;
};

// Runs a user script whose output may ask questions. Output lines reach the caller in batches; marker
// lines and prompts become requests to the input handler, whose answers go to the script's standard
// input. Used from the main thread; one run at a time per runner.
class InteractiveScriptRunner : public QObject {
    Q_OBJECT
public:
    using Outcome = std::expected<ShellCommandResult, ShellCommandRunnerError>;
    using OutputHandler = std::function<QCoro::Task<void>(InteractiveScriptOutputBatch)>;
    using InputHandler = std::function<QCoro::Task<InteractiveScriptResponse>(InteractiveScriptRequest)>;

    static constexpr int kDeliveryLineCount = 64;
    static constexpr int kPendingLineLimit = 256;
    static constexpr int kFlushDelayMs = 100;
    static constexpr qsizetype kStreamCharacterLimit = 262144;
    static constexpr int kRecentLineLimit = 40;

    explicit InteractiveScriptRunner(QString directivePrefix = QStringLiteral("CORVANE_INPUT:"),
                                     QObject* parent = nullptr);
    ~InteractiveScriptRunner() override;

    const QString& directivePrefix() const { return m_directivePrefix; }
    bool isRunning() const { return m_current != nullptr; }

    // Runs until the script has exited and its output has been read and delivered. Fails only when the
    // program cannot be started. A time-out of 0 or less means none; the input handler may be called
    // for both streams at once.
    QCoro::Task<Outcome> run(QString executable, QStringList arguments, QString workingDirectory,
                             std::optional<EnvironmentMap> environment, double timeoutSeconds,
                             std::shared_ptr<TUIRawCaptureSession> rawLog, OutputHandler outputHandler,
                             InputHandler inputHandler);

    // Writes `text` (with a line break added when missing) to the script's standard input. False when no
    // script runs or the write failed.
    bool sendInput(const QString& text);
    // Detaches the running script: closes its standard input and stops its process group (SIGTERM, then
    // SIGKILL after a grace period). The pending run still ends normally once the script has gone.
    void terminate();
    // `terminate` from any thread, without waiting.
    void requestTermination();

    // The request of a marker line with this runner's prefix, or nothing.
    std::optional<InteractiveScriptRequest> parseInputDirective(const QString& line) const;

private:
    struct Run;
    struct Stream;
    class Batcher;

    // Static, as the runner may be destroyed while a run's readers still go on.
    static QCoro::Task<QString> readOutputStream(std::shared_ptr<Run> run, std::shared_ptr<Stream> stream);
    static QCoro::Task<void> exchange(std::shared_ptr<Run> run, std::shared_ptr<Stream> stream,
                                      InteractiveScriptRequest request, bool markerRequest);

    QString m_directivePrefix;
    std::shared_ptr<Run> m_current;
};

} // namespace corvane
