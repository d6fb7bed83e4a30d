#pragma once

#include "Interactive/CLISurfaceRenderer.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>

namespace corvane {

class TerminalFront;
class TerminalLineReader;

// The terminal front of the bridge: the banner, the data files start-up could not read, the /help
// reply, then one typed line at a time handled as a message of the command-line chat, until a quit word,
// the end of input or an interrupt at the prompt. Script output that the runtime emits meanwhile is printed
// as it comes. Main thread only.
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

    TerminalFront& m_front;
    TerminalLineReader& m_reader;
    Terminal m_terminal;
    CLISurfaceRenderer m_renderer;
    bool m_lineRunning = false;
    bool m_atPrompt = false;
    bool m_cancelRequested = false;
};

} // namespace corvane
