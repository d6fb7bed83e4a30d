#pragma once

#include "Platform/OneShot.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

class QSocketNotifier;

namespace corvane {

// One read of a line from the terminal.
struct TerminalInput {
    enum class Kind { line, endOfInput, interrupted };
    Kind kind = Kind::endOfInput;
    QString text{}; // the line without its line end

    bool operator==(const TerminalInput&) const = default;
};

// The one reader of standard input, shared by the prompt loop and an agent's approval prompt, so that
// neither steals the other's line. It watches the descriptor with a notifier on the main thread and
// reads only while someone waits for a line, so the bridge keeps working while the terminal waits and
// what is typed during a run stays in the terminal for whoever asks next. Main thread only.
class TerminalLineReader : public QObject {
    Q_OBJECT
public:
    explicit TerminalLineReader(int fd, QObject* parent = nullptr);
    ~TerminalLineReader() override;

    // The next line; one caller at a time. A last line without a line end still counts as a line.
    QCoro::Task<TerminalInput> readLine();
    bool isWaiting() const { return m_waiting.has_value(); }
    // A read in progress gives up with `interrupted`; nothing happens without one.
    void interrupt();
    // A read in progress gets an empty line, as if one had been typed; nothing happens without one.
    void answerEmpty();

private:
    void readAvailable();
    std::optional<TerminalInput> takeBufferedLine();
    void deliver(TerminalInput input);

    int m_fd;
    QSocketNotifier* m_notifier;
    QByteArray m_buffer;
    bool m_ended = false;
    std::optional<OneShot<TerminalInput>> m_waiting;
};

} // namespace corvane
