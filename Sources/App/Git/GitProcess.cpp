#include "Git/GitProcess.h"

#include "Platform/FileDescriptorIO.h"
#include "Process/ChildProcess.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <memory>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// A file in memory without a name, closed with its owner: nothing is left behind however the program
// ends, and git holds its own descriptor of it for as long as git runs.
class MemoryFile {
public:
    explicit MemoryFile(const char* name) : m_descriptor(::memfd_create(name, MFD_CLOEXEC)) {}
    ~MemoryFile() {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool isOpen() const { return m_descriptor >= 0; }
    int descriptor() const { return m_descriptor; }

    // Writes `bytes` whole and goes back to the start, where the child begins to read.
    bool fill(const QByteArray& bytes) {
        return writeAll(m_descriptor, bytes) && ::lseek(m_descriptor, 0, SEEK_SET) == 0;
    }

    // Everything written to the file, from its start whatever the shared offset says.
    QByteArray contents() const {
        struct stat status {};
        if (::fstat(m_descriptor, &status) != 0 || status.st_size <= 0)
            return {};
        QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
        qsizetype read = 0;
        while (read < bytes.size()) {
            const ssize_t count =
                ::pread(m_descriptor, bytes.data() + read, size_t(bytes.size() - read), read);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            read += count;
        }
        bytes.truncate(read);
        return bytes;
    }

private:
    int m_descriptor;
};

// Where a git that changes the repository reads and writes: files rather than pipes, so git and its hooks
// never meet a pipe whose reader has gone, where their next line would end them with SIGPIPE half-way
// through the step and without a word to anyone; a step ends at its end, or is stopped whole.
struct StepFiles {
    // Filled before git starts, so a program that ends meanwhile cannot cut a patch short either.
    std::optional<MemoryFile> input;
    MemoryFile output{"git-output"};
    MemoryFile error{"git-error"};

    explicit StepFiles(const std::optional<QByteArray>& bytes) {
        if (bytes && input.emplace("git-input").isOpen() && !input->fill(*bytes))
            input.reset();
    }
    bool isOpen(const std::optional<QByteArray>& bytes) const {
        return output.isOpen() && error.isOpen() && (!bytes || (input && input->isOpen()));
    }
};

} // namespace

GitProcessOutcome runGitProcess(const GitProcessRequest& request) {
    GitProcessOutcome outcome;
    QProcess process;
    process.setProgram(QStringLiteral("/usr/bin/env"));
    process.setArguments(QStringList{QStringLiteral("git")} + request.arguments);
    process.setWorkingDirectory(request.directory);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    if (request.readOnly)
        environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    process.setProcessEnvironment(environment);

    // A read keeps its pipes: nothing is lost when it is cut.
    std::unique_ptr<StepFiles> files;
    if (!request.readOnly) {
        files = std::make_unique<StepFiles>(request.input);
        // Without the files (no descriptors left), git runs on pipes as a read does.
        if (!files->isOpen(request.input))
            files.reset();
    }

    // A session of its own: no controlling terminal to prompt on, and a process group to stop as one.
    prepareChildProcess(process, request.input && !files ? ChildInput::pipe : ChildInput::nullDevice);
    if (files) {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        // After QProcess has set up the standard descriptors in the child: only system calls there.
        process.setChildProcessModifier(
            [setUp = process.childProcessModifier(), input = files->input ? files->input->descriptor() : -1,
             output = files->output.descriptor(), error = files->error.descriptor()] {
                setUp();
                if (input >= 0)
                    ::dup2(input, STDIN_FILENO);
                ::dup2(output, STDOUT_FILENO);
                ::dup2(error, STDERR_FILENO);
            });
    }

    const int timeout = static_cast<int>(request.timeout.count());
    // On the lifeline: git and everything it started end with this program, however it ends.
    startChildProcess(process);
    if (!process.waitForStarted(timeout)) {
        outcome.launchError = process.errorString();
        if (process.state() != QProcess::NotRunning)
            stopProcessGroupAndWait(process);
        return outcome;
    }

    if (request.input && !files) {
        // QProcess writes while it waits below, reading both outputs as they come, so a patch larger
        // than the pipe cannot block against git's own output.
        process.write(*request.input);
        process.closeWriteChannel();
    }

    if (!process.waitForFinished(timeout) && process.state() != QProcess::NotRunning) {
        outcome.timedOut = true;
        stopProcessGroupAndWait(process);
    }

    outcome.standardOutput = files ? files->output.contents() : process.readAllStandardOutput();
    outcome.standardError = files ? files->error.contents() : process.readAllStandardError();
    if (process.state() != QProcess::NotRunning)
        outcome.exitCode = -1;
    else if (process.exitStatus() == QProcess::CrashExit)
        outcome.exitCode = process.exitCode() != 0 ? process.exitCode() : -1;
    else
        outcome.exitCode = process.exitCode();
    return outcome;
}

} // namespace corvane
