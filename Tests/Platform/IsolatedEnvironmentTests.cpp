// The fixture every test stands on leaves nothing behind, whatever the test made in its folder.

#include "Support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {
namespace {

// Names that are not UTF-8 come back from Qt's listings as other names, which nothing can remove; a
// folder without permissions cannot be listed at all.
TEST(IsolatedEnvironmentTest, ItsFolderGoesWithNamesThatAreNotUTF8AndFoldersLeftClosed) {
    QByteArray root;
    {
        IsolatedEnvironment env;
        root = QFile::encodeName(env.root());
        for (const QByteArray& folder : {root + "/\xff", root + "/\xff/\xfe", root + "/closed"})
            ASSERT_EQ(::mkdir(folder.constData(), 0700), 0) << folder.constData();
        for (const QByteArray& file : {root + "/\xff/\xfe/x\x80", root + "/closed/y"}) {
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(fd, 0) << file.constData();
            ::close(fd);
        }
        ASSERT_EQ(::chmod((root + "/closed").constData(), 0), 0);
    }
    struct stat info {};
    EXPECT_NE(::lstat(root.constData(), &info), 0) << root.constData() << " is left behind";
}

// Not a test of its own: the body of the child process below. It leaves a file where a cache kept from an
// earlier test would write one, in a test folder that is gone.
TEST(LeftoverChildWriter, LeavesAFileInATestFolderThatIsGone) {
    if (!qEnvironmentVariableIsSet("CORVANE_LEFTOVER_CHILD"))
        GTEST_SKIP() << "runs only as a child process";
    if (qEnvironmentVariable("CORVANE_LEFTOVER_CHILD") != QLatin1String("leave"))
        return;
    const QString folder = QDir::tempPath() + QStringLiteral("/gone-XXXX/home/.cache/shaders");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile cache(folder + QStringLiteral("/entry"));
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
}

// Every test program fails when its tests leave anything in the temporary folder, names it, and leaves
// nothing all the same.
TEST(IsolatedEnvironmentTest, AProgramWhoseTestsLeaveFilesFailsNamingThemAndLeavesNothing) {
    struct Case {
        const char* child;
        int exitCode;
        const char* named;
    };
    for (const Case& c :
         {Case{"leave", 1, "gone-XXXX/home/.cache/shaders/entry"}, Case{"tidy", 0, nullptr}}) {
        SCOPED_TRACE(c.child);
        IsolatedEnvironment env;
        const QString temporary = env.root() + QStringLiteral("/tmp");
        ASSERT_TRUE(QDir().mkpath(temporary));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CORVANE_LEFTOVER_CHILD"), QString::fromLatin1(c.child));
        environment.insert(QStringLiteral("TMPDIR"), temporary);
        // Started as a program of its own, not as the child of this one.
        environment.remove(QStringLiteral("CORVANE_TEST_PROGRAM_TMPDIR"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=LeftoverChildWriter.*")});
        ASSERT_TRUE(child.waitForFinished(30000));
        const QByteArray said = child.readAllStandardError();
        EXPECT_EQ(child.exitCode(), c.exitCode) << said.constData();
        if (c.named) {
            EXPECT_TRUE(said.contains(c.named)) << said.constData();
        }
        EXPECT_EQ(QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList());
    }
}

} // namespace
} // namespace corvane::test
