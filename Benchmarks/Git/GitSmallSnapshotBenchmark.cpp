// Measures what the window reads after a git action on a small repository: the snapshot of a two-commit
// repository, once as it is and once in the middle of a conflicting merge (the reload that follows the
// merge), with the number of git runs each takes. On a small repository a git run costs mostly its start,
// so the figure follows the number of runs and whether they wait for one another; run it on a quiet
// machine and again beside a loaded one (a parallel build, the suite at `ctest -j16`) to see both.
//
// Run by hand: build/bin/GitSmallSnapshotBenchmark [ROUNDS]
#include "Git/GitSnapshotLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvane;

namespace {

void fail(const QString& message) {
    std::fprintf(stderr, "GitSmallSnapshotBenchmark: %s\n", qPrintable(message));
    std::exit(1);
}

void git(const QString& directory, const QStringList& arguments, bool mayFail = false) {
    QProcess process;
    process.setWorkingDirectory(directory);
    process.start(QStringLiteral("git"), arguments);
    if (!process.waitForFinished(-1) || (!mayFail && process.exitCode() != 0))
        fail("git " + arguments.join(' ') + ": " + QString::fromUtf8(process.readAllStandardError()));
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        fail("cannot write " + path);
}

// A repository on main whose branch "other" changed the same line.
void makeRepository(const QString& folder) {
    QDir().mkpath(folder);
    git(folder, {"init", "-q", "-b", "main"});
    writeFile(folder + "/a.txt", "base\n");
    git(folder, {"add", "-A"});
    git(folder, {"commit", "-qm", "first"});
    git(folder, {"checkout", "-qb", "other"});
    writeFile(folder + "/a.txt", "other side\n");
    git(folder, {"commit", "-qam", "other"});
    git(folder, {"checkout", "-q", "main"});
    writeFile(folder + "/a.txt", "main side\n");
    git(folder, {"commit", "-qam", "main"});
}

// Every git run goes through a recorder first on PATH that counts it.
qsizetype runsOfOneSnapshot(const QString& repository, const QString& log) {
    QFile::remove(log);
    loadRepositorySnapshot(repository, 200);
    QFile file(log);
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
}

void measure(const char* name, const QString& repository, const QString& log, int rounds) {
    const qsizetype runs = runsOfOneSnapshot(repository, log);
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        loadRepositorySnapshot(repository, 200);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-24s %3lld git runs   median %7.1f ms   fastest %7.1f ms   slowest %7.1f ms\n", name,
                static_cast<long long>(runs), times[times.size() / 2], times.front(), times.back());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 20;
    QTemporaryDir folder;
    if (!folder.isValid())
        fail("no temporary folder");
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    qputenv("GIT_CONFIG_GLOBAL", "/dev/null");
    for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
        qputenv(name, "Benchmark");
    for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
        qputenv(name, "benchmark@example.invalid");
    const QString repository = folder.path() + "/repository";
    makeRepository(repository);

    const QString realGit = QStandardPaths::findExecutable(QStringLiteral("git"));
    const QString bin = folder.path() + "/recorder-bin";
    const QString log = folder.path() + "/recorded";
    QDir().mkpath(bin);
    writeFile(bin + "/git",
              "#!/bin/sh\necho >> '" + log.toUtf8() + "'\nexec '" + realGit.toUtf8() + "' \"$@\"\n");
    QFile::setPermissions(bin + "/git",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("PATH", QFile::encodeName(bin) + ":" + qgetenv("PATH"));

    measure("repository as it is", repository, log, rounds);
    git(repository, {"merge", "--no-edit", "other"}, true);
    measure("in a conflicting merge", repository, log, rounds);
    return 0;
}
