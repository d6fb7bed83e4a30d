#include "Interactive/TerminalLineReader.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

TerminalLineReader::TerminalLineReader(int fd, QObject* parent)
    : QObject(parent), m_fd(fd), m_notifier(new QSocketNotifier(fd, QSocketNotifier::Read, this)) {
    m_notifier->setEnabled(false);
    // A closed descriptor is the end of input, not a prompt that waits for ever.
    m_ended = ::fcntl(fd, F_GETFD) == -1;
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminalLineReader::readAvailable);
}

TerminalLineReader::~TerminalLineReader() {
    // Nobody may stay suspended on a reader that is gone.
    if (m_waiting)
        deliver(TerminalInput{TerminalInput::Kind::endOfInput});
}

QCoro::Task<TerminalInput> TerminalLineReader::readLine() {
    if (auto buffered = takeBufferedLine())
        co_return *buffered;
    OneShot<TerminalInput> waiting;
    m_waiting = waiting;
    m_notifier->setEnabled(true);
    const auto input = co_await std::move(waiting);
    co_return input.value_or(TerminalInput{TerminalInput::Kind::endOfInput});
}

std::optional<TerminalInput> TerminalLineReader::takeBufferedLine() {
    const qsizetype end = m_buffer.indexOf('\n');
    if (end >= 0) {
        // Decoded as a whole line, so a character split across two reads stays whole.
        QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        return TerminalInput{TerminalInput::Kind::line, QString::fromUtf8(line)};
    }
    if (!m_ended)
        return std::nullopt;
    if (m_buffer.isEmpty())
        return TerminalInput{TerminalInput::Kind::endOfInput};
    return TerminalInput{TerminalInput::Kind::line, QString::fromUtf8(std::exchange(m_buffer, {}))};
}

void TerminalLineReader::readAvailable() {
    // One read per notification: the descriptor said it would not block, and a terminal gives one line.
    char chunk[4096];
    const ssize_t count = ::read(m_fd, chunk, sizeof chunk);
    if (count > 0)
        m_buffer.append(chunk, count);
    else if (count == 0 || (errno != EINTR && errno != EAGAIN))
        m_ended = true;
    if (!m_waiting) {
        m_notifier->setEnabled(false); // kept for the next reader
        return;
    }
    if (auto input = takeBufferedLine())
        deliver(std::move(*input));
}

void TerminalLineReader::interrupt() {
    if (m_waiting)
        deliver(TerminalInput{TerminalInput::Kind::interrupted});
}

void TerminalLineReader::answerEmpty() {
    if (m_waiting)
        deliver(TerminalInput{TerminalInput::Kind::line, QString()});
}

void TerminalLineReader::deliver(TerminalInput input) {
    m_notifier->setEnabled(false);
    if (auto waiting = std::exchange(m_waiting, std::nullopt))
        waiting->fulfil(std::move(input));
}

} // namespace corvane
