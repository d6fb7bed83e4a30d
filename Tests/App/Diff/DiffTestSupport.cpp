/*
 * Runs shell scripts for the tests and builds small git repositories under the test environment's
 * root. SetUp fixes git's configuration and identity first, then makeRepository writes the files
 * and commits them through bash. A failing script is recorded as a test failure, but its output is
 * still returned.
 */
#include "DiffTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace corvane::test {

QString bash(const QString& script, const QString& directory) {
    QProcess process;
    process.setWorkingDirectory(directory);
    // A command that reads its input meets the end at once instead of hanging.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), script});
    const bool finished = process.waitForFinished(60000);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << "bash failed: " << script.toStdString() << "\n"
        << process.readAllStandardError().toStdString();
    return output;
}

void DiffRepositoryTest::SetUp() {
    // Keeps the machine's system and user settings from changing what git prints or does.
    env.setVariable("GIT_CONFIG_NOSYSTEM", "1");
    env.setVariable("GIT_CONFIG_GLOBAL", "/dev/null");
    // With those settings gone, git commit needs its identity from here.
    env.setVariable("GIT_AUTHOR_NAME", "Test");
    env.setVariable("GIT_AUTHOR_EMAIL", "test@example.com");
    env.setVariable("GIT_COMMITTER_NAME", "Test");
    env.setVariable("GIT_COMMITTER_EMAIL", "test@example.com");
}

void DiffRepositoryTest::writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed assertion leaves this function alone; the caller carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

QString DiffRepositoryTest::makeRepository(const QString& name,
                                           const QList<std::pair<QString, QByteArray>>& files) {
    const QString root = env.root() + QLatin1Char('/') + name;
    QDir().mkpath(root);
    // Conversion is turned off before anything is added, so CR LF files are committed byte for
    // byte.
    bash(QStringLiteral("git init -q -b main . && git config core.autocrlf false"), root);
    for (const auto& [path, content] : files)
        writeFile(root + QLatin1Char('/') + path, content);
    // --allow-empty gives a first commit even for an empty file list.
    bash(QStringLiteral("git add -A && git commit -q --allow-empty -m initial"), root);
    return root;
}

bool DiffRepositoryTest::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // Events are processed while waiting, so queued signals and timers can make the condition
    // true.
    return QTest::qWaitFor(done, int(limit.count()));
}

QByteArray numberedLines(const QByteArray& lineEnd) {
    QByteArray text;
    for (int i = 1; i <= 20; ++i)
        text += "line " + QByteArray::number(i) + lineEnd;
    return text;
}

} // namespace corvane::test
