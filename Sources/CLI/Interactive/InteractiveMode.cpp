#include "Interactive/InteractiveMode.h"

#include "Commands/BuildStamp.h"
#include "Interactive/TerminalLineReader.h"
#include "Interactive/TerminalSafeText.h"
#include "Platform/UnreadableDataFiles.h"
#include "Runtime/TerminalFront/SurfaceEventStream.h"
#include "Runtime/TerminalFront/TerminalFront.h"

#include <QFileInfo>
#include <QPointer>
#include <QUuid>
#include <algorithm>
#include <memory>

namespace corvane {

namespace {

// Of everything the runtime emits the terminal shows script output and the bridge's own timed notices
// (a usage-limit reminder) alone: the runtime prints an agent's notable progress on the terminal itself,
// working states would drown the prompt, and every answer already comes back from its submission.
QCoro::Task<void> printScriptOutput(std::shared_ptr<SurfaceEventStream> stream, CLISurfaceRenderer renderer) {
    while (const auto event = co_await stream->next()) {
        if (event->control)
            continue;
        const bool reminder = event->origin == BridgeSurfaceEvent::Origin::automation &&
                              event->kind == BridgeSurfaceEvent::Kind::usageLimit;
        if (event->origin == BridgeSurfaceEvent::Origin::script || reminder)
            renderer.renderMessage(event->message);
    }
}

// The window tells the same in its conversation, in the words of its string table.
QString unreadableFileNotice(const UnreadableDataFiles::Entry& file) {
    using Kind = UnreadableDataFiles::Entry::Kind;
    if (file.kind == Kind::settingsUnreadable)
        return QStringLiteral("The settings file %1 cannot be read (%2), so Corvane started with its default "
                              "settings (projects included). The file is left as it is, and no setting is "
                              "saved until it can be read.")
            .arg(file.path, file.reason);
    const QString name = QFileInfo(file.path).fileName().section(QStringLiteral(".corrupt-"), 0, 0);
    if (file.kind == Kind::readInPart)
        return QStringLiteral(
                   "Corvane could not read every record of its file %1: it goes on with the %2 "
                   "item(s) it could read and leaves out %3 record(s). The old file is kept at %4.")
            .arg(name)
            .arg(file.read)
            .arg(file.unread)
            .arg(file.path);
    if (name == QLatin1String("settings.json"))
        return QStringLiteral("The settings file could not be read, so Corvane started with its default "
                              "settings (projects included). The old file is kept at %1.")
            .arg(file.path);
    return QStringLiteral("Corvane could not read its file %1 and goes on without what it held. The old file "
                          "is kept at %2.")
        .arg(name, file.path);
}

bool isCancelLine(const QString& line) {
    return line.trimmed() == QLatin1String("/cancel");
}

} // namespace

InteractiveMode::InteractiveMode(TerminalFront& front, TerminalLineReader& reader, Terminal terminal,
                                 QObject* parent)
    : QObject(parent), m_front(front), m_reader(reader), m_terminal(std::move(terminal)),
      m_renderer([this](const QString& line) { writeLine(line); }) {}

QStringList InteractiveMode::bannerLines() {
    return {
        QStringLiteral("Corvane CLI — ") + buildLabel(),
        QStringLiteral(
            "Type a slash command (/help, /status, /projects, ...) or any text to send as a prompt."),
        QStringLiteral(
            "Buttons in responses are visual only — use slash equivalents like /project_use <name>."),
        QStringLiteral(
            "Telegram polling starts automatically — incoming bot messages will be handled by this process."),
        QStringLiteral("'q' to quit."),
    };
}

bool InteractiveMode::isQuitWord(const QString& trimmedLine) {
    const QString word = trimmedLine.toLower();
    return word == QLatin1String("q") || word == QLatin1String("quit") || word == QLatin1String("exit") ||
           word == QLatin1String(":q");
}

QCoro::Task<void> InteractiveMode::run() {
    TerminalFront& surface = m_front;
    auto stream = std::make_shared<SurfaceEventStream>();
    surface.addSurfaceEventContinuation(stream, QUuid::createUuid());
    printScriptOutput(stream, m_renderer); // runs until the stream is finished below
    // An agent's question during a run is asked here; it takes the next line the terminal reads.
    surface.setTerminal({[this](const QString& line) { writeLine(line); }, [this] { return readAnswer(); },
                         [this] { abandonAnswer(); }, [this](const QString& line) { writeNotice(line); }});

    for (const QString& line : bannerLines())
        writeLine(line);
    surface.startBridge();
    tellUnreadableDataFiles();

    QPointer<InteractiveMode> self(this);
    m_lineRunning = true;
    const auto help = co_await surface.submitLine(QStringLiteral("/help"));
    if (!self)
        co_return;
    m_lineRunning = false;
    m_renderer.render(help);

    for (;;) {
        m_terminal.write(QStringLiteral("> "));
        m_atPrompt = true;
        TerminalInput input;
        if (!m_typedAhead.empty()) {
            input = std::move(m_typedAhead.front());
            m_typedAhead.pop_front();
        } else {
            input = co_await m_reader.readLine();
            if (!self)
                co_return;
        }
        m_atPrompt = false;
        if (input.kind == TerminalInput::Kind::interrupted) {
            m_terminal.write(QStringLiteral("\n")); // "^C" stays on the prompt's line
            break;
        }
        if (input.kind == TerminalInput::Kind::endOfInput)
            break;
        const QString line = input.text.trimmed();
        if (line.isEmpty() && !surface.gathersLines())
            continue;
        if (isQuitWord(line))
            break;
        m_lineRunning = true;
        m_cancelRequested = false;
        auto submitting = surface.submitLine(line);
        readWhileLineRuns(++m_runNumber); // ends once the line has
        const auto outcome = co_await std::move(submitting);
        if (!self)
            co_return;
        // A cancel typed during the line is told before the line's own end, and before anything typed
        // after it runs.
        if (m_cancelTold) {
            auto told = *m_cancelTold;
            co_await std::move(told);
            if (!self)
                co_return;
        }
        m_lineRunning = false;
        stopReadingWhileLineRuns();
        m_renderer.render(outcome);
        // A file read for the first time by this line: told under its answer, not into the prompt.
        tellUnreadableDataFiles();
    }

    surface.setTerminal({});
    stream->finish();
    m_terminal.write(QStringLiteral("Bye.\n"));
}

void InteractiveMode::tellUnreadableDataFiles() const {
    for (const auto& file : UnreadableDataFiles::shared().take()) {
        writeLine(QString());
        writeLine(unreadableFileNotice(file));
    }
}

void InteractiveMode::writeLine(const QString& line) const {
    m_terminal.write(terminalSafeText(line) + QLatin1Char('\n'));
}

void InteractiveMode::writeNotice(const QString& line) const {
    if (!m_atPrompt) {
        writeLine(line);
        return;
    }
    m_terminal.write(QStringLiteral("\n"));
    writeLine(line);
    m_terminal.write(QStringLiteral("> "));
}

QCoro::Task<std::optional<QString>> InteractiveMode::readAnswer() {
    QPointer<InteractiveMode> self(this);
    // A line typed before the question came is its answer, as it would be read next.
    if (!m_typedAhead.empty()) {
        if (m_typedAhead.front().kind != TerminalInput::Kind::line)
            co_return std::nullopt;
        QString typed = std::move(m_typedAhead.front().text);
        m_typedAhead.pop_front();
        co_return typed;
    }
    // The terminal is read for the running line: the question takes the next line read.
    if (m_lineRunning) {
        OneShot<std::optional<QString>> waiting;
        m_answerWaiting = waiting;
        const auto answer = co_await std::move(waiting);
        co_return answer.value_or(std::nullopt);
    }
    const TerminalInput input = co_await m_reader.readLine();
    if (!self || input.kind != TerminalInput::Kind::line)
        co_return std::nullopt;
    co_return input.text;
}

void InteractiveMode::abandonAnswer() {
    if (auto waiting = std::exchange(m_answerWaiting, std::nullopt)) {
        waiting->fulfil(std::nullopt);
        return;
    }
    m_reader.interrupt();
}

QCoro::Task<void> InteractiveMode::readWhileLineRuns(quint64 run) {
    QPointer<InteractiveMode> self(this);
    const auto current = [this, run] { return m_lineRunning && m_runNumber == run; };
    while (current()) {
        m_readingWhileRunning = true;
        const TerminalInput input = co_await m_reader.readLine();
        if (!self)
            co_return;
        m_readingWhileRunning = false;
        if (input.kind == TerminalInput::Kind::interrupted)
            continue; // a Ctrl-C, told by `interrupt`, or the line's end
        if (auto waiting = std::exchange(m_answerWaiting, std::nullopt)) {
            waiting->fulfil(input.kind == TerminalInput::Kind::line ? std::optional(input.text)
                                                                    : std::nullopt);
            if (input.kind == TerminalInput::Kind::line)
                continue;
        }
        if (current() && input.kind == TerminalInput::Kind::line && isCancelLine(input.text)) {
            auto cancelling = cancelFromTypedLine();
            co_await std::move(cancelling);
            if (!self)
                co_return;
            continue;
        }
        m_typedAhead.push_back(input);
        if (input.kind == TerminalInput::Kind::endOfInput)
            break;
    }
    if (self && m_runNumber == run)
        m_readingWhileRunning = false;
}

QCoro::Task<void> InteractiveMode::cancelFromTypedLine() {
    QPointer<InteractiveMode> self(this);
    // The prompts typed before the cancel wait behind the running line as a chat's wait behind its run:
    // the cancel ends them too, before the line's end could start the first. Commands and a quit word
    // stay, in their order.
    const auto isPrompt = [this](const TerminalInput& input) {
        return input.kind == TerminalInput::Kind::line && !isQuitWord(input.text.trimmed()) &&
               m_front.isPrompt(input.text);
    };
    const auto ended = std::ranges::remove_if(m_typedAhead, isPrompt);
    const int prompts = int(std::ranges::distance(ended));
    m_typedAhead.erase(ended.begin(), ended.end());
    OneShot<bool> told;
    m_cancelTold = told;
    auto cancelling = m_front.submitCancel(prompts);
    const auto outcome = co_await std::move(cancelling);
    if (!self)
        co_return;
    m_renderer.render(outcome);
    if (m_cancelTold && m_cancelTold->sharesStateWith(told))
        m_cancelTold.reset();
    told.fulfil(true); // may resume the prompt loop: nothing of this is touched after it
}

void InteractiveMode::stopReadingWhileLineRuns() {
    // The read under way gives up; what was typed stays in the reader for the prompt.
    if (m_readingWhileRunning)
        m_reader.interrupt();
    m_readingWhileRunning = false;
    if (auto waiting = std::exchange(m_answerWaiting, std::nullopt))
        waiting->fulfil(std::nullopt);
}

void InteractiveMode::interrupt() {
    if (!m_lineRunning) {
        m_reader.interrupt();
        return;
    }
    // A question of the running line waits for its answer: the interrupt answers it with nothing, as an
    // empty line does, and the run goes on with that answer.
    if (m_front.asksQuestion()) {
        m_terminal.write(QStringLiteral("\n"));
        if (auto waiting = std::exchange(m_answerWaiting, std::nullopt))
            waiting->fulfil(QString());
        else
            m_reader.answerEmpty();
        return;
    }
    if (auto waiting = std::exchange(m_answerWaiting, std::nullopt))
        waiting->fulfil(std::nullopt);
    else if (!m_readingWhileRunning)
        m_reader.interrupt();
    if (m_cancelRequested) {
        m_terminal.write(QStringLiteral("\nBye.\n"));
        if (m_terminal.forceQuit)
            m_terminal.forceQuit();
        return;
    }
    m_cancelRequested = true;
    writeLine(QString());
    writeLine(QStringLiteral("Cancelling the running request — press Ctrl-C again to quit."));
    m_front.cancelRunningInput();
}

} // namespace corvane
