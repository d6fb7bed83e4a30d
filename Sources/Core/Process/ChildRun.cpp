#include "Process/ChildRun.h"

#include "Process/ChildProcess.h"

#include "Platform/FileDescriptorIO.h"

#include <QProcess>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace corvane {

namespace {

// Writes the standard input from a thread of its own once the child runs: a text larger than the pipe's
// buffer would otherwise block until the child reads, and a child that never reads must not hold up the
// bridge. A child that exits early makes the write fail with EPIPE; SIGPIPE is blocked on this thread only.
void feedStandardInput(int fd, QByteArray bytes) {
    std::thread([fd, bytes = std::move(bytes)] {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        (void)writeAll(fd, bytes);
        ::close(fd);
    }).detach();
}

} // namespace

void ChildRun::DeleteLater::operator()(QObject* object) const {
    if (object)
        object->deleteLater();
}

std::shared_ptr<ChildRun> ChildRun::create(ChildCommand command) {
    return std::shared_ptr<ChildRun>(new ChildRun(std::move(command)));
}

ChildRun::ChildRun(ChildCommand command) : m_command(std::move(command)), m_process(new QProcess) {}

ChildRun::~ChildRun() {
    // The process outlives the run until the event loop deletes it; nothing it says now has a listener.
    if (m_process)
        m_process->disconnect();
}

void ChildRun::start() {
    QProcess* process = m_process.get();
    prepareChildProcess(*process);
    if (!prepareStandardInput(*process)) {
        m_launched.fulfil(false);
        m_finished.fulfil(true);
        return;
    }
    applyChildEnvironment(*process, m_command.environment);
    applyChildWorkingDirectory(*process, m_command.workingDirectory);
    process->setProgram(m_command.executable);
    process->setArguments(m_command.arguments);

    // Every handler holds the run for as long as it runs: a waiter it resumes may let go of the run.
    const std::weak_ptr<ChildRun> weak = weak_from_this();
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [weak] {
        if (auto run = weak.lock(); run && run->m_onStandardOutput)
            run->m_onStandardOutput(run->m_process->readAllStandardOutput());
    });
    QObject::connect(process, &QProcess::readyReadStandardError, process, [weak] {
        if (auto run = weak.lock(); run && run->m_onStandardError)
            run->m_onStandardError(run->m_process->readAllStandardError());
    });
    QObject::connect(process, &QProcess::started, process, [weak] {
        if (auto run = weak.lock())
            run->m_launched.fulfil(true);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [weak](QProcess::ProcessError error) {
        if (auto run = weak.lock(); run && error == QProcess::FailedToStart)
            run->m_launched.fulfil(false);
    });
    QObject::connect(process, &QProcess::finished, process, [weak] {
        if (auto run = weak.lock()) {
            if (run->m_onFinish)
                run->m_onFinish();
            run->m_finished.fulfil(true);
        }
    });

    startChildProcess(*process);
    // Known as soon as the fork is done.
    m_pid = process->processId();
    if (m_command.standardInputBytes) {
        ::close(std::exchange(m_command.standardInputFd, -1));
        feedStandardInput(std::exchange(m_inputWriteEnd, -1), *m_command.standardInputBytes);
    }
}

bool ChildRun::prepareStandardInput(QProcess& process) {
    if (m_command.standardInputBytes) {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            m_inputError = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        m_command.standardInputFd = ends[0];
        m_inputWriteEnd = ends[1];
    }
    if (const int input = m_command.standardInputFd; input >= 0)
        process.setChildProcessModifier([input] {
            detachChildFromTerminal();
            ::dup2(input, STDIN_FILENO);
        });
    return true;
}

QCoro::Task<bool> ChildRun::launched() {
    auto self = shared_from_this();
    const bool launched = (co_await m_launched).value_or(false);
    if (launched)
        armTimeout();
    co_return launched;
}

QCoro::Task<void> ChildRun::finished() {
    auto self = shared_from_this();
    co_await m_finished;
    if (m_timeoutTimer)
        m_timeoutTimer->stop();
}

void ChildRun::armTimeout() {
    const double seconds = m_command.timeoutSeconds;
    if (!(seconds > 0) || !std::isfinite(seconds) || m_finished.isFulfilled())
        return;
    m_timeoutTimer.reset(new QTimer);
    m_timeoutTimer->setSingleShot(true);
    const std::weak_ptr<ChildRun> weak = weak_from_this();
    QObject::connect(m_timeoutTimer.get(), &QTimer::timeout, [weak] {
        if (auto run = weak.lock(); run && !run->m_finished.isFulfilled()) {
            run->m_timedOut = true;
            stopProcessGroup(run->m_pid);
        }
    });
    m_timeoutTimer->start(static_cast<int>(std::min(seconds * 1000.0, 2147483647.0)));
}

void ChildRun::stop() {
    if (!m_finished.isFulfilled())
        m_stopped = true;
    if (m_timeoutTimer)
        m_timeoutTimer->stop();
    stopProcessGroup(m_pid);
}

QString ChildRun::launchError() const {
    if (!m_inputError.isEmpty())
        return m_inputError;
    return m_process->errorString();
}

} // namespace corvane
