#pragma once

#include "Interactive/CLISurfaceRenderer.h"

#include "Interactive/TerminalLineReader.h"
#include "Platform/OneShot.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

namespace corvane {

class TerminalFront;

// The terminal front of the bridge: the banner, the data files start-up could not read, the /help
// reply, then one typed line at a time handled as a message of the command-line chat, until a quit word,
// the end of input or an interrupt at the prompt. Script output that the runtime emits meanwhile is printed
// as it comes. While a line runs the terminal goes on reading: a line goes to the question the run asks,
// a typed /cancel is handled at once, and anything else waits for its turn after the running line (the
// prompts among what waits end with a /cancel typed after them, as a chat's waiting prompts do).
// Main thread only.
class InteractiveMode : public QObject {
    Q_OBJECT
public:
    struct Terminal {
        // Writes the text as it is (the prompt has no line end).
        std::function<void(const QString&)> write;
        // Ends the process at once; used when a second interrupt arrives while a run does not stop.
        std::function<void()> forceQuit;
    };

    InteractiveMode(TerminalFront& front, TerminalLineReader& reader, Terminal terminal,
                    QObject* parent = nullptr);

    // Returns once the interactive run has ended and "Bye." is printed. The bridge is not stopped: it ends
    // with the process.
    QCoro::Task<void> run();

    // Ctrl-C: at the prompt it ends the run; while a line runs, the first one cancels that run and a
    // second one quits.
    void interrupt();

    static QStringList bannerLines();
    static bool isQuitWord(const QString& trimmedLine);

private:
    // Every line the terminal front prints goes here: replies, progress, questions, script output and
    // names all may carry text from outside, so none reaches the terminal with its control characters.
    void writeLine(const QString& line) const;
    // A line that comes by itself: while the prompt waits it goes on a line of its own, and the prompt
    // comes back under it.
    void writeNotice(const QString& line) const;
    // The data files this process could not read (set aside, or the settings file it cannot read at
    // all) that nobody told of yet: each once.
    void tellUnreadableDataFiles() const;

    // The next line for a question the running line asks; nothing when the read is abandoned.
    QCoro::Task<std::optional<QString>> readAnswer();
    void abandonAnswer();
    // Reads while the line numbered `run` runs, until it has ended.
    QCoro::Task<void> readWhileLineRuns(quint64 run);
    // Ends the reading of the line that ran, once it has ended, so that the prompt reads again.
    void stopReadingWhileLineRuns();
    QCoro::Task<void> cancelFromTypedLine();

    TerminalFront& m_front;
    TerminalLineReader& m_reader;
    // The line that runs, counted, and whether it is being read for while it runs.
    quint64 m_runNumber = 0;
    bool m_readingWhileRunning = false;
    // A question of the running line that waits for the next line read.
    std::optional<OneShot<std::optional<QString>>> m_answerWaiting;
    // A cancel typed while the line runs, until its answer is printed.
    std::optional<OneShot<bool>> m_cancelTold;
    // Lines read while a line ran, each handled at the prompt in its turn.
    std::deque<TerminalInput> m_typedAhead;
    Terminal m_terminal;
    CLISurfaceRenderer m_renderer;
    bool m_lineRunning = false;
    bool m_atPrompt = false;
    bool m_cancelRequested = false;
};

} // namespace corvane
