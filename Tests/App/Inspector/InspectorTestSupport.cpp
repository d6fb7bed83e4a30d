/*
 * Runs the inspector model against real git through a spy script and on a clock the tests move by
 * hand. SetUp puts the script ahead of git on PATH and passes it a log path and a delay token
 * through the environment; spyRecords later reads that log back. Repositories are built by helpers
 * whose own git runs stay out of the log. Models borrow the fixture's members through services, so
 * a model must go before the fixture does.
 */
#include "InspectorTestSupport.h"

#include "Process/BackgroundCall.h"
#include "Support/TerminalTestSupport.h"
#include "Support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>

namespace corvane::test {

// Even a zero duration waits for an advance: the sleeper is queued first, and only advance fulfils
// its wake.
QCoro::Task<> ManualInspectorClock::sleep(QObject&, std::chrono::milliseconds duration) {
    OneShot<bool> wake;
    m_sleepers.push_back({m_now.addMSecs(duration.count()), wake});
    // The clock holds the only copy: a clock that goes ends the wait.
    co_await std::move(wake);
}

void ManualInspectorClock::advance(std::chrono::milliseconds duration) {
    const QDateTime target = m_now.addMSecs(duration.count());
    // The earliest sleeper is looked up afresh each round, as woken code may sleep again within
    // the same span. With advance(10 s), a loop that sleeps 3 s and goes straight back to sleep
    // wakes at 3, 6 and 9 s, and the clock ends at 10.
    while (true) {
        auto due = std::min_element(m_sleepers.begin(), m_sleepers.end(),
                                    [](const auto& a, const auto& b) { return a.until < b.until; });
        if (due == m_sleepers.end() || due->until > target)
            break;
        // Woken code reads its own deadline as the time, not the target. The max keeps a sleeper
        // whose deadline already lies behind the clock from turning time back.
        m_now = std::max(m_now, due->until);
        // Copied out and erased before the wake: a new sleep may grow the vector and leave `due`
        // dangling.
        const auto wake = due->wake;
        m_sleepers.erase(due);
        wake.fulfil(true);
    }
    m_now = target;
}

void InspectorTest::SetUp() {
    // Looked up before PATH changes, or the search would find the spy and the script would be
    // given itself as the real git.
    const QString realGit = QStandardPaths::findExecutable(QStringLiteral("git"));
    ASSERT_FALSE(realGit.isEmpty()) << "these tests need git";
    const QString bin = env.root() + QStringLiteral("/spy-bin");
    QDir().mkpath(bin);
    QFile source(testSourcePath(QStringLiteral("spy-git.sh")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    writeFile(bin + QStringLiteral("/git"), source.readAll().replace("@REAL_GIT@", realGit.toUtf8()));
    QFile::setPermissions(bin + QStringLiteral("/git"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    spyLog = env.root() + QStringLiteral("/spy.log");
    delayToken = env.root() + QStringLiteral("/delay-token");
    env.setVariable("INSPECTOR_SPY_LOG", QFile::encodeName(spyLog));
    env.setVariable("INSPECTOR_SPY_DELAY_TOKEN", QFile::encodeName(delayToken));
    env.setVariable("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
    // Settings of the machine or the user, such as signing or hooks, would otherwise change what
    // git does here.
    env.setVariable("GIT_CONFIG_NOSYSTEM", "1");
    env.setVariable("GIT_CONFIG_GLOBAL", "/dev/null");
    for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
        env.setVariable(name, "Tester");
    for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
        env.setVariable(name, "tester@example.invalid");
    // Either variable would point git at another repository, whatever its working directory.
    env.unsetVariable("GIT_DIR");
    env.unsetVariable("GIT_WORK_TREE");
    prepareZshHome(env.home());
    terminal = std::make_unique<BridgeTerminalController>();
    worker = std::make_unique<InspectorGitWorker>();
}

void InspectorTest::TearDown() {
    // Git still running for a dropped result finishes before its folders go: the worker lets it run on.
    worker.reset();
    EXPECT_TRUE(BackgroundThreads::waitForAll(std::chrono::milliseconds(otherProcessWait)));
    // TearDown also runs after SetUp has stopped at a failed assertion, when there is no terminal
    // yet.
    if (terminal)
        terminal->stopAllSessions();
    terminal.reset();
}

QString InspectorTest::makeRepository(const QString& name,
                                      const QList<std::pair<QString, QByteArray>>& files) {
    const QString folder = env.root() + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    git(folder, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    for (const auto& [path, content] : files)
        writeFile(folder + QLatin1Char('/') + path, content);
    git(folder, {QStringLiteral("add"), QStringLiteral("-A")});
    // Without --allow-empty an empty `files` would fail here and leave main without a commit,
    // which commitEmpty needs as its parent.
    git(folder, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
                 QStringLiteral("-m"), QStringLiteral("first")});
    return folder;
}

QString InspectorTest::git(const QString& directory, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(directory);
    process.setStandardInputFile(QProcess::nullDevice());
    // The fixture's own git runs leave the spy's log alone.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("INSPECTOR_SPY_LOG"), QStringLiteral("/dev/null"));
    // Without the token this run can't use up a delay meant for the model's next call.
    environment.remove(QStringLiteral("INSPECTOR_SPY_DELAY_TOKEN"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("git"), arguments);
    const bool finished = process.waitForFinished(60000);
    EXPECT_TRUE(finished && process.exitCode() == 0)
        << "git " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
        << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Feeds git fast-import one commit per index, each a second later than the last. The commits
// inherit their parent's tree, so a checkout of main still matches it.
void InspectorTest::commitEmpty(const QString& directory, int count) {
    // One git process for them all: a commit per git run takes long on a busy machine.
    QByteArray stream;
    for (int index = 0; index < count; ++index) {
        const QByteArray message = "c" + QByteArray::number(index);
        // The data line gives the message's exact length in bytes: index 12 makes "c12" and "data
        // 3".
        stream += "commit refs/heads/main\ncommitter Tester <tester@example.invalid> " +
                  QByteArray::number(1767600000 + index) + " +0000\ndata " +
                  QByteArray::number(message.size()) + "\n" + message + "\n";
        // Only the first commit names its parent, the existing tip; fast-import puts later ones on
        // the branch it is building. The ^0 is needed because a branch can't be named as its own
        // starting point.
        if (index == 0)
            stream += "from refs/heads/main^0\n";
        stream += "\n";
    }
    QProcess process;
    process.setWorkingDirectory(directory);
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("INSPECTOR_SPY_LOG"), QStringLiteral("/dev/null"));
    environment.remove(QStringLiteral("INSPECTOR_SPY_DELAY_TOKEN"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("git"), {QStringLiteral("fast-import"), QStringLiteral("--quiet")});
    process.write(stream);
    // The end of input tells fast-import that the stream is complete; without it the wait below
    // would run out.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000) && process.exitCode() == 0)
        << process.readAllStandardError().toStdString();
}

void InspectorTest::writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

RemoteProject InspectorTest::project(const QString& path) const {
    const QDateTime created(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC);
    return RemoteProject{QUuid::createUuid(), QFileInfo(path).fileName(), path, created, created};
}

// The confirm handler is looked up at each question, so a test can set it after making its model.
// With none set the answer is no.
BridgeInspectorModel::Services InspectorTest::services() {
    return {
        .settings = settings,
        .terminal = *terminal,
        .launchRequests = launchRequests,
        .git = *worker,
        .clock = clock,
        .desktop = desktop,
        .confirm = [this](const InspectorConfirmation& question) { return confirm && confirm(question); }};
}

std::unique_ptr<BridgeInspectorModel> InspectorTest::makeModel(const std::optional<RemoteProject>& project) {
    return std::make_unique<BridgeInspectorModel>(project, services());
}

void InspectorTest::waitForQuiet(BridgeInspectorModel& model) {
    // An action and the refresh after it are a chain of git runs through the spy (a merge tool alone is
    // dozens): beside a build and a full test run they took over the single wait's ceiling.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return model.gitSnapshot() && !model.hasGitRefreshTask() && !model.hasGitCommandTask(); },
        3 * otherProcessWait));
}

// Records end in 0x1E and fields in 0x1F, so arguments with spaces or line breaks stay whole. The
// first three fields are start, end and status, the rest arguments; a missing log gives an empty
// list.
QList<SpyRecord> InspectorTest::spyRecords() const {
    QFile file(spyLog);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<SpyRecord> records;
    for (const QString& text : QString::fromUtf8(file.readAll()).split(QChar(0x1E), Qt::SkipEmptyParts)) {
        const QStringList fields = text.split(QChar(0x1F));
        if (fields.size() < 3)
            continue;
        records.append({fields[0].toLongLong(), fields[1].toLongLong(), fields[2].toInt(), fields.mid(3)});
    }
    return records;
}

bool InspectorTest::delayedGitCallEnded(double seconds) const {
    // The log counts in nanoseconds: 0.5 s becomes 500000000.
    const auto nanoseconds = qint64(seconds * 1e9);
    const QList<SpyRecord> records = spyRecords();
    return std::any_of(records.begin(), records.end(),
                       [&](const SpyRecord& record) { return record.end - record.start >= nanoseconds; });
}

// The length is set before the token file appears, so a call that finds the token has its delay.
void InspectorTest::delayNextGitCall(double seconds) {
    env.setVariable("INSPECTOR_SPY_DELAY", QByteArray::number(seconds));
    writeFile(delayToken, "take me");
}

} // namespace corvane::test
