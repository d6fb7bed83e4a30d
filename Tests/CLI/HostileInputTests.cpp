/*
 * Gives memory import and export a pipe, an endless device or a folder where they expect a file,
 * and checks that the command fails with a message instead of hanging or replacing what is there.
 */
#include "CLITestSupport.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace corvane::test;

namespace {

class HostileInputTest : public IsolatedTest {
protected:
    void SetUp() override {
        project = env.root() + "/project";
        QDir().mkpath(project);
        fifo = env.root() + "/pipe";
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    }

    // Runs in the project folder, so the command finds its project without a --project option.
    CLIRun memory(QStringList arguments) {
        arguments.prepend("memory");
        return runCLI(arguments, project);
    }

    QString project;
    QString fifo;
};

} // namespace

TEST_F(HostileInputTest, ImportReadsOnlyRegularFiles) {
    // A pipe with no writer would block the open for ever, and a device may never stop giving bytes.
    for (const QString& source : {fifo, QString("/dev/zero"), env.root()}) {
        SCOPED_TRACE(source.toStdString());
        const CLIRun run = memory({"import", source});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.startsWith("Memory command failed: Could not read ")) << run.err.toStdString();
    }
}

TEST_F(HostileInputTest, ExportNeverReplacesSomethingThatIsNotAFile) {
    const CLIRun run = memory({"export", fifo});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Memory command failed: Could not write " + fifo + ": not a regular file\n");
    // lstat looks at the entry itself without opening it. The pipe must still be a pipe, so the
    // refusal came before any replacement.
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}
