/*
 * Carries the output of running scripts to the log and to a live entry per script. A batch is cut
 * and labelled in handleOutputBatch, logged at once, then queued on the script's record by
 * appendOutput. A timer per script moves queued lines into the visible tail through
 * flushLiveOutput. The records belong to ScriptInputs and are looked up again by id at each step,
 * so a late batch or timer for a removed script does nothing.
 */
#include "Runtime/ScriptRuns/AppScriptRuns.h"

#include "Platform/GraphemeText.h"
#include "Process/InteractiveScriptRunner.h"
#include "Process/TerminalOutput.h"
#include "Runtime/Questions/ScriptInputs.h"
#include "Vocabulary/Conversation.h"

#include <QTimer>

namespace corvane {

AppScriptRuns::AppScriptRuns(ScriptInputs& scripts, Hooks hooks, QObject* parent)
    : QObject(parent), m_scripts(scripts), m_hooks(std::move(hooks)) {}

AppScriptRuns::~AppScriptRuns() = default;

AppScriptRuns::Started AppScriptRuns::start(const QString& title) {
    const QUuid id = m_scripts.startAppScriptRuntime(title);
    // The runner belongs to the record just made, which finish removes, so the pointer is meant
    // for that span only.
    return {id, m_scripts.appScriptRuntime(id)->runner.get()};
}

void AppScriptRuns::handleOutputBatch(const InteractiveScriptOutputBatch& batch, const QString& chatID,
                                      const std::optional<QUuid>& executionID) {
    // A Telegram chat gets only the final reply, and the terminal shows a run's output its own way.
    if (!Conversation::fromID(chatID).isWindow())
        return;
    QStringList lines;
    for (const InteractiveScriptOutput& output : batch.outputs) {
        QString text = normalizeTerminalOutput(output.text);
        // Counting up to 2,001 is enough to tell whether 2,000 is exceeded. A text of 2,500
        // characters keeps its first 2,000 and gets the truncation line.
        if (graphemeCountUpTo(text, outputTextCharacterLimit + 1) > outputTextCharacterLimit)
            text = firstGraphemes(text, outputTextCharacterLimit) + QStringLiteral("\n...(truncated)");
        if (text.isEmpty())
            continue;
        if (output.stream == TUIRawLogStream::stderr)
            text.prepend(QStringLiteral("stderr: "));
        lines << text;
    }
    if (lines.isEmpty() && batch.droppedLineCount < 1)
        return;
    // A copy, because the omission notice is for the log alone; the live entry receives the
    // dropped count as a number and words its own notice.
    QStringList logged = lines;
    if (batch.droppedLineCount >= 1)
        logged.prepend(QStringLiteral("...omitted %1 output lines").arg(batch.droppedLineCount));
    if (m_hooks.appendLog)
        m_hooks.appendLog(BridgeLogEntry::Kind::outbound, logged.join(QLatin1Char('\n')));
    if (executionID)
        appendOutput(lines, batch.droppedLineCount, *executionID);
}

void AppScriptRuns::appendOutput(const QStringList& lines, qsizetype omittedLineCount,
                                 const QUuid& executionID) {
    AppScriptRuntime* runtime = m_scripts.appScriptRuntime(executionID);
    if (!runtime)
        return;
    runtime->omittedLineCount += omittedLineCount;
    runtime->pendingOutputLines << lines;
    // The first lines after a flush open a short window; whatever arrives within it goes out together.
    QTimer*& timer = m_flushTimers[executionID];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, executionID] { flushLiveOutput(executionID); });
    }
    // A running timer is not restarted, so steady output cannot keep putting the refresh off.
    // Lines arriving at 0, 100 and 200 ms all go out at 250 ms.
    if (!timer->isActive())
        timer->start(liveOutputFlushDelay);
}

void AppScriptRuns::flushLiveOutput(const QUuid& executionID) {
    AppScriptRuntime* runtime = m_scripts.appScriptRuntime(executionID);
    if (!runtime)
        return;
    // finish and runOnRunner also flush directly; stopping the timer spares a second, needless
    // pass.
    if (QTimer* timer = m_flushTimers.value(executionID))
        timer->stop();
    if (runtime->pendingOutputLines.isEmpty())
        return;
    runtime->outputLines << std::exchange(runtime->pendingOutputLines, {});
    // Lines cut from the top are added to the omitted count. With 70 lines shown and 30 new ones,
    // 20 are removed and the count grows by 20.
    if (const qsizetype excess = runtime->outputLines.size() - liveOutputTailLineLimit; excess > 0) {
        runtime->outputLines.remove(0, excess);
        runtime->omittedLineCount += excess;
    }
    m_scripts.notifyAppScriptOutput();
    BridgeSurfaceMessage message;
    message.text = liveOutputText(*runtime);
    m_hooks.publishing.publish(message,
                               ProviderProgressUpdate{ProviderProgressUpdate::WorkInfo{message.text}},
                               liveOutputKey(executionID));
}

void AppScriptRuns::finish(const QUuid& executionID) {
    // The flush has to come before the removal, since it finds the pending lines through the
    // record.
    flushLiveOutput(executionID);
    if (QTimer* timer = m_flushTimers.take(executionID))
        timer->deleteLater();
    m_scripts.removeAppScriptRuntime(executionID);
}

QString AppScriptRuns::liveOutputText(const AppScriptRuntime& runtime) {
    QStringList lines{QStringLiteral("Script output")};
    if (runtime.omittedLineCount > 0)
        lines << QStringLiteral("...omitted %1 earlier line%2")
                     .arg(QString::number(runtime.omittedLineCount),
                          runtime.omittedLineCount == 1 ? QString() : QStringLiteral("s"));
    lines << runtime.outputLines;
    return lines.join(QLatin1Char('\n'));
}

QString AppScriptRuns::liveOutputKey(const QUuid& executionID) {
    return liveOutputKeyPrefix + executionID.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace corvane
