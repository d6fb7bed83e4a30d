/*
 * Checks how the text a lookup prints becomes one executable path: lines are trimmed, blank ones
 * skipped, and the path comes back absolute and without dot segments. A plain file, a folder or
 * blank output gives nothing.
 */
#include "Process/ExecutablePath.h"
#include "ProcessTestSupport.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::IsolatedTest;

class ExecutablePathTest : public IsolatedTest {
protected:
    void SetUp() override { previousDirectory = QDir::currentPath(); }
    // The working directory belongs to the whole process, so a test that moves it must put it back
    // for the next.
    void TearDown() override { QDir::setCurrent(previousDirectory); }
    QString bin = env.root() + "/bin";
    QString previousDirectory;
};

TEST_F(ExecutablePathTest, FirstLineNamingAnExecutableFile) {
    const QString tool = test::writeScript(bin, "tool", "exit 0\n");
    const QString plain = bin + "/plain";
    // A newly created file has no execute permission, which is why this path is refused below.
    QFile(plain).open(QIODevice::WriteOnly);
    QDir::setCurrent(env.root());
    EXPECT_EQ(executablePathFromLookupOutput("\n\n  " + tool + "  \n/other\n"), tool);
    EXPECT_EQ(executablePathFromLookupOutput(bin + "/../bin/./tool"), tool);
    EXPECT_EQ(executablePathFromLookupOutput("bin/tool"), tool);
    EXPECT_EQ(executablePathFromLookupOutput(plain), std::nullopt);
    EXPECT_EQ(executablePathFromLookupOutput(bin), std::nullopt);
    EXPECT_EQ(executablePathFromLookupOutput(" \n "), std::nullopt);
}
