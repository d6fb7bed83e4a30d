// Measures the repository snapshot on a large repository against the same git command lines run one
// after another by a plain runner (spawn, read both pipes to the end, wait), and the staging of a 2 MB
// hunk patch. The repository has 50,000 commits and 20,000 files (made with git fast-import), 1,000 tags,
// 10 stashes, 20 branches, an upstream 10 commits behind and 200 changed files.
//
// Run by hand: build/bin/GitSnapshotBenchmark [FOLDER]
// The repository is built in FOLDER (kept, and reused by a later run) or in a temporary folder.
#include "Git/GitCommandRunner.h"
#include "Git/GitSnapshotLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn in runPlain, so that the child gets this process's environment with the
// variables main sets.
extern char** environ;

using namespace corvane;

namespace {

// The import stream derives its marks from these counts: commitCount / tagCount is the distance
// between two tagged commits (50), and commitCount must stay above 100 * branchCount for each
// branch to find its commit.
constexpr int commitCount = 50000;
constexpr int fileCount = 20000;
constexpr int tagCount = 1000;
constexpr int stashCount = 10;
constexpr int branchCount = 20;
constexpr int rounds = 7;

void fail(const QString& message) {
    std::fprintf(stderr, "GitSnapshotBenchmark: %s\n", qPrintable(message));
    std::exit(1);
}

// Runs a program to its end and returns its standard output; a failed start or a non-zero exit
// ends the benchmark. Closing the write channel lets a program that reads standard input, such as
// fast-import, see the end of it once the input is written.
QString run(const QString& directory, const QString& program, const QStringList& arguments,
            const QByteArray& input = {}) {
    QProcess process;
    process.setWorkingDirectory(directory);
    process.start(program, arguments);
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        fail(program + " " + arguments.join(' ') + ": " + QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString git(const QString& directory, const QStringList& arguments) {
    return run(directory, QStringLiteral("git"), arguments);
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail("cannot write " + path);
    file.write(content);
}

// A fast-import data block: the byte count must match the content exactly, without the newline
// added after it. "Change number 1" becomes "data 15", then the text.
QByteArray data(const QByteArray& content) {
    return "data " + QByteArray::number(content.size()) + "\n" + content + "\n";
}

// Puts 100 files in a directory: file 250 is dir2/file250.txt, and 20,000 files fill dir0 to
// dir199.
QString filePath(int file) {
    return QStringLiteral("dir%1/file%2.txt").arg(file / 100).arg(file);
}

// Builds the whole history in memory. The commits name no parent: within one stream fast-import
// puts each on top of the branch's previous commit. The marks are the commit numbers, which the
// tags and branches further down refer to.
QByteArray fastImportStream() {
    QByteArray stream;
    stream.reserve(16 * 1024 * 1024);
    const QByteArray who = " Bench <bench@example.invalid> ";
    for (int commit = 1; commit <= commitCount; ++commit) {
        const QByteArray when = QByteArray::number(1600000000 + commit * 60) + " +0000\n";
        stream += "commit refs/heads/main\nmark :" + QByteArray::number(commit) + "\n";
        stream += "author" + who + when + "committer" + who + when;
        stream += data("Change number " + QByteArray::number(commit));
        if (commit == 1) {
            for (int file = 0; file < fileCount; ++file)
                stream += "M 644 inline " + filePath(file).toUtf8() + "\n" +
                          data("file " + QByteArray::number(file) + "\n");
        } else {
            // After the first commit, which creates every file, each commit rewrites one, wrapping
            // round at fileCount: commit 20000 changes file 0 and commit 20001 file 1.
            const int file = commit % fileCount;
            stream +=
                "M 644 inline " + filePath(file).toUtf8() + "\n" +
                data("file " + QByteArray::number(file) + " version " + QByteArray::number(commit) + "\n");
        }
        stream += "\n";
    }
    // Even tags are annotated, with an object of their own; odd ones are plain refs to a commit.
    // Tag 2 is annotated on commit 101, tag 3 points straight at commit 151.
    for (int tag = 0; tag < tagCount; ++tag) {
        const QByteArray mark = ":" + QByteArray::number(1 + tag * (commitCount / tagCount));
        const QByteArray name = "release-" + QByteArray::number(tag);
        if (tag % 2 == 0)
            stream += "tag " + name + "\nfrom " + mark + "\ntagger" + who + "1700000000 +0000\n" +
                      data("Release " + QByteArray::number(tag));
        else
            stream += "reset refs/tags/" + name + "\nfrom " + mark + "\n\n";
    }
    // The branches end 100 commits apart, topic-0 at commit 49900 and topic-19 at 48000.
    for (int branch = 0; branch < branchCount; ++branch)
        stream += "reset refs/heads/topic-" + QByteArray::number(branch) +
                  "\nfrom :" + QByteArray::number(commitCount - 100 * (branch + 1)) + "\n\n";
    // Written directly as a remote-tracking ref, so the upstream exists without a fetch and main
    // is 10 commits ahead of it.
    stream += "reset refs/remotes/origin/main\nfrom :" + QByteArray::number(commitCount - 10) + "\n\n";
    return stream;
}

void buildRepository(const QString& repository) {
    QElapsedTimer timer;
    timer.start();
    QDir().mkpath(repository);
    git(repository, {"init", "-q", "-b", "main"});
    run(repository, QStringLiteral("git"), {"fast-import", "--quiet"}, fastImportStream());
    // These four settings make origin/main the upstream of main. The remote's address is only
    // configured; no command here contacts it.
    git(repository, {"config", "remote.origin.url", "https://example.invalid/bench.git"});
    git(repository, {"config", "remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"});
    git(repository, {"config", "branch.main.remote", "origin"});
    git(repository, {"config", "branch.main.merge", "refs/heads/main"});
    // fast-import writes objects and refs but neither index nor work tree; this fills both from
    // main.
    git(repository, {"reset", "-q", "--hard", "main"});
    // Each round trip adds two checkout entries to HEAD's reflog.
    for (int i = 0; i < 3; ++i) {
        git(repository, {"checkout", "-q", QStringLiteral("topic-%1").arg(i)});
        git(repository, {"checkout", "-q", "main"});
    }
    // Pushing a stash puts the file back as committed, so each stash holds one changed file. This
    // must come before the edits below, which a stash would otherwise take along.
    for (int stash = 0; stash < stashCount; ++stash) {
        writeFile(repository + "/" + filePath(stash), "stashed " + QByteArray::number(stash) + "\n");
        git(repository, {"stash", "push", "-q", "-m", QStringLiteral("stash %1").arg(stash)});
    }
    // 200 changed files: 50 staged, 100 changed in the work tree only, 50 untracked.
    for (int file = 100; file < 250; ++file)
        writeFile(repository + "/" + filePath(file), "edited\n");
    QStringList staged{"add", "--"};
    for (int file = 100; file < 150; ++file)
        staged << filePath(file);
    git(repository, staged);
    for (int file = 0; file < 50; ++file)
        writeFile(repository + QStringLiteral("/dir0/new%1.txt").arg(file), "new\n");
    std::printf("built the repository in %.1f s\n", timer.nsecsElapsed() / 1e9);
}

// The git command lines a snapshot runs, recorded by a "git" that stands first on the search path.
struct CommandLine {
    QString directory;
    QStringList arguments;
};

// Loads one snapshot with a recording script in git's place and returns what it logged. For each
// run the script appends its directory and arguments, each ended by a NUL, then the byte 0x1e;
// spaces and newlines within an argument thus survive.
std::vector<CommandLine> recordSnapshotCommandLines(const QString& repository, qint64 limit,
                                                    const QString& folder) {
    // Looked up before PATH changes: the script must start the real git by its full path, or it
    // would find itself.
    const QString realGit = QStandardPaths::findExecutable(QStringLiteral("git"));
    const QString bin = folder + "/recorder-bin";
    const QString log = folder + "/recorded";
    QDir().mkpath(bin);
    // The script appends, so the records of an earlier limit or run have to go first.
    QFile::remove(log);
    writeFile(bin + "/git", "#!/bin/bash\n{ printf '%s\\0' \"$PWD\" \"$@\"; printf '\\x1e'; } >> '" +
                                log.toUtf8() + "'\nexec '" + realGit.toUtf8() + "' \"$@\"\n");
    QFile::setPermissions(bin + "/git",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ":" + path);
    loadRepositorySnapshot(repository, limit);
    // Put back so that the timed runs, of the snapshot and of the plain runner, start git without
    // the recorder.
    qputenv("PATH", path);

    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        fail("nothing recorded");
    std::vector<CommandLine> lines;
    for (const QByteArray& record : file.readAll().split('\x1e')) {
        // The record "/r NUL status NUL -z NUL" splits into "/r", "status", "-z" and an empty
        // field, which is dropped. The piece after the last 0x1e is empty, yields a single field
        // and is skipped.
        QList<QByteArray> fields = record.split('\0');
        if (fields.size() < 2)
            continue;
        fields.removeLast(); // after the last NUL
        CommandLine line{QString::fromUtf8(fields.takeFirst()), {}};
        for (const QByteArray& field : fields)
            line.arguments.append(QString::fromUtf8(field));
        lines.push_back(line);
    }
    return lines;
}

// The plain runner: posix_spawn, standard input from /dev/null, both pipes read to their end, waitpid.
void runPlain(const CommandLine& line) {
    int out[2];
    int err[2];
    // Close-on-exec keeps the pipes' original descriptors out of the started program; the copies
    // made on 1 and 2 below do not carry the flag.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    const QByteArray directory = QFile::encodeName(line.directory);
    // Changes the directory in the child only; this process stays where it is.
    posix_spawn_file_actions_addchdir_np(&actions, directory.constData());
    // argv points into the bytes that storage owns, so storage has to be complete first and live
    // until the spawn. env looks git up on PATH.
    std::vector<QByteArray> storage{"/usr/bin/env", "git"};
    for (const QString& argument : line.arguments)
        storage.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/usr/bin/env", &actions, nullptr, argv.data(), environ) != 0)
        fail("spawn");
    // The write ends are closed here once the child has its copies. While this process held them,
    // the pipes would never report their end and the loop below would not finish.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    QByteArray outText;
    QByteArray errText;
    // Both pipes are polled together: reading one to its end first could block for good if the
    // child filled the other meanwhile.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        ::poll(fds, 2, -1);
        for (pollfd& fd : fds) {
            // A hang-up can come without readable data; the read then returns 0, which closes the
            // pipe.
            if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP)))
                continue;
            const ssize_t got = ::read(fd.fd, buffer, sizeof buffer);
            if (got > 0) {
                (&fd == &fds[0] ? outText : errText).append(buffer, got);
            } else {
                ::close(fd.fd);
                // poll skips negative descriptors, so the ended pipe keeps its place in the array
                // and the first entry still means standard output.
                fd.fd = -1;
                --open;
            }
        }
    }
    // Reaps the child. Its exit status is not looked at, as only the time of the run counts.
    int status = 0;
    ::waitpid(pid, &status, 0);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Times the snapshot and the recorded command lines in turn within each round, so a change in the
// machine's load touches both sides.
void measureSnapshot(const QString& repository, qint64 limit, const QString& folder) {
    const std::vector<CommandLine> lines = recordSnapshotCommandLines(repository, limit, folder);
    std::vector<double> snapshotTimes;
    std::vector<double> plainTimes;
    qsizetype changes = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const BridgeGitRepositorySnapshot snapshot = loadRepositorySnapshot(repository, limit);
        snapshotTimes.push_back(timer.nsecsElapsed() / 1e6);
        changes = snapshot.changes.size();
        // Checked after the time is taken, so that a snapshot lacking commits, tags or stashes
        // ends the benchmark rather than give a figure.
        if (snapshot.commits.size() != limit || snapshot.tags.size() != tagCount ||
            snapshot.stashEntries.size() != stashCount)
            fail("the snapshot misses part of the repository");
        timer.restart();
        for (const CommandLine& line : lines)
            runPlain(line);
        plainTimes.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double snapshot = median(snapshotTimes);
    const double plain = median(plainTimes);
    // A ratio below 1 means the snapshot is faster: 50 ms against 200 ms gives 0.250.
    std::printf("snapshot, commit limit %3lld: %8.1f ms   plain runner, same %zu command lines: %8.1f ms   "
                "ratio %.3f   (%lld changes)\n",
                static_cast<long long>(limit), snapshot, lines.size(), plain, snapshot / plain,
                static_cast<long long>(changes));
}

void measureHunk(const QString& folder) {
    const QString repository = folder + "/hunk";
    // A given FOLDER is kept between runs, so an earlier hunk repository is removed first.
    QDir(repository).removeRecursively();
    QDir().mkpath(repository);
    git(repository, {"init", "-q", "-b", "main"});
    QByteArray original;
    QByteArray edited;
    // No line is the same on both sides, so the diff is one hunk of 40,000 removed and 40,000
    // added lines, about 2.14 MB.
    for (int line = 0; line < 40000; ++line) {
        original += "original line number " + QByteArray::number(line) + "\n";
        edited += "edited line number " + QByteArray::number(line) + "\n";
    }
    writeFile(repository + "/big.txt", original);
    git(repository, {"add", "big.txt"});
    git(repository, {"commit", "-qm", "big"});
    writeFile(repository + "/big.txt", edited);
    const QByteArray patch = git(repository, {"diff", "--", "big.txt"}).toUtf8();
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        // Takes the index back to the commit and leaves the work tree alone, so the same patch can
        // be staged again in each round.
        git(repository, {"reset", "-q"});
        QElapsedTimer timer;
        timer.start();
        const BridgeGitCommandResult result = runGitOperation(GitOp::StageHunk{patch}, repository);
        times.push_back(timer.nsecsElapsed() / 1e6);
        if (result.error)
            fail("the hunk did not stage: " + gitErrorMessage(*result.error));
    }
    std::printf("stage a hunk patch of %.2f MB: %.1f ms\n", patch.size() / 1e6, median(times));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Set before any git starts, so every child inherits them: system and user configuration stay
    // out, and the names and addresses below give commit and stash the identity they need.
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    qputenv("GIT_CONFIG_GLOBAL", "/dev/null");
    for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
        qputenv(name, "Bench");
    for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
        qputenv(name, "bench@example.invalid");

    QTemporaryDir temporary;
    // The path must be absolute because git and the recording script run inside the repository,
    // where a relative one would lead elsewhere.
    const QString folder = argc > 1 ? QDir(QString::fromLocal8Bit(argv[1])).absolutePath() : temporary.path();
    const QString repository = folder + "/repository";
    if (!QFileInfo::exists(repository + "/.git"))
        buildRepository(repository);

    // The command lines are recorded anew for each limit, so the plain runner repeats what that
    // limit's snapshot ran.
    for (const qint64 limit : {40, 120})
        measureSnapshot(repository, limit, folder);
    measureHunk(folder);
    return 0;
}
