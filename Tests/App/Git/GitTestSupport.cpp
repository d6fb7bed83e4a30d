#include "GitTestSupport.h"

#include "Support/SignalDispositions.h"
#include "Support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace corvane::test {

QString runBash(const QString& script, const QString& directory) {
    QProcess process;
    process.setWorkingDirectory(directory);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), script});
    const bool finished = process.waitForFinished(120000);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << "bash failed: " << script.toStdString() << "\n"
        << process.readAllStandardError().toStdString();
    return output;
}

void GitTest::SetUp() {
    realGit = QStandardPaths::findExecutable(QStringLiteral("git"));
    ASSERT_FALSE(realGit.isEmpty()) << "these tests need git";
    const QString bin = env.root() + QStringLiteral("/spy-bin");
    QDir().mkpath(bin);
    QFile source(testSourcePath(QStringLiteral("spy-git.sh")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    writeFile(bin + QStringLiteral("/git"), source.readAll().replace("@REAL_GIT@", realGit.toUtf8()));
    QFile::setPermissions(bin + QStringLiteral("/git"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    spyLog = env.root() + QStringLiteral("/spy.log");
    env.setVariable("GIT_SPY_LOG", QFile::encodeName(spyLog));
    env.setVariable("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
    env.setVariable("GIT_CONFIG_NOSYSTEM", "1");
    env.setVariable("GIT_CONFIG_GLOBAL", "/dev/null");
    for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
        env.setVariable(name, "Tester");
    for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
        env.setVariable(name, "tester@example.invalid");
    env.unsetVariable("GIT_SPY_MODE");
    env.unsetVariable("GIT_DIR");
    env.unsetVariable("GIT_WORK_TREE");
}

QList<GitSpyCall> GitTest::spyCalls() const {
    QFile file(spyLog);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<GitSpyCall> calls;
    for (const QString& record : QString::fromUtf8(file.readAll()).split(QChar(0x1E), Qt::SkipEmptyParts)) {
        const QStringList fields = record.split(QChar(0x1F));
        if (fields.size() < 7)
            continue;
        const auto value = [&](int index) { return fields[index].section(QLatin1Char('='), 1); };
        calls.append(GitSpyCall{value(0), value(1), value(2), value(3), value(4) == QLatin1String("yes"),
                                value(5), signalMasksIn(value(6).toUtf8()), fields.mid(7)});
    }
    return calls;
}

void GitTest::clearSpyCalls() const {
    QFile::remove(spyLog);
}

QString GitTest::makeFixtureRepository(const QString& mode) {
    const QString folder =
        env.root() + QStringLiteral("/fixture-") + (mode.isEmpty() ? QStringLiteral("plain") : mode);
    runBash(QStringLiteral("'%1' '%2' %3")
                .arg(testSourcePath(QStringLiteral("make-fixture-repository.sh")), folder, mode),
            env.root());
    clearSpyCalls();
    return folder + QStringLiteral("/work");
}

QString GitTest::makeRepository(const QString& name, const QList<std::pair<QString, QByteArray>>& files) {
    const QString folder = env.root() + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    runBash(QStringLiteral("git init -q -b main ."), folder);
    for (const auto& [path, content] : files)
        writeFile(QDir(folder).filePath(path), content);
    runBash(QStringLiteral("git add -A && git commit -qm 'First commit' --allow-empty"), folder);
    clearSpyCalls();
    return folder;
}

void GitTest::writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

} // namespace corvane::test
