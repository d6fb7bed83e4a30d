/*
 * Checks where findExecutable looks and in what order: a configured path, then the names on PATH,
 * then the known places, and a login shell for what PATH lacks. The fixture puts a bin folder of
 * the test's own first on PATH. The lookups are repeated after each new script appears, so a
 * result also shows which source wins over those found before.
 */
#include "Process/ExecutableLookup.h"
#include "Process/ProcessTestSupport.h"
#include "Support/TestEnvironment.h"

#include <QFile>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

class ExecutableLookupTest : public IsolatedTest {
protected:
    void SetUp() override {
        bin = env.root() + "/bin";
        env.setVariable("PATH", (bin + ":/usr/bin:/bin").toUtf8());
    }
    QString bin;
};

TEST_F(ExecutableLookupTest, EachNameIsTriedOnThePathBeforeTheKnownPlaces) {
    const QString known = writeScript(env.root() + "/known", "agy", "exit 0\n");
    // The first known place does not exist, so the lookup has to pass over it to reach the second.
    const ExecutableLookup lookup{{}, {"agy", "antigravity"}, {env.root() + "/missing/agy", known}};
    EXPECT_EQ(findExecutable(lookup), known);

    // The second name on the search path still comes before any known place.
    const QString second = writeScript(bin, "antigravity", "exit 0\n");
    EXPECT_EQ(findExecutable(lookup), second);

    // A configured path that names no executable does not end the lookup.
    EXPECT_EQ(findExecutable({env.root() + "/nothing-here", lookup.names, lookup.knownLocations}), second);
    const QString configured = writeScript(env.root() + "/mine", "agy", "exit 0\n");
    // The space and line break around the configured path must be trimmed before it is tried.
    EXPECT_EQ(findExecutable({" " + configured + "\n", lookup.names, lookup.knownLocations}), configured);
}

TEST_F(ExecutableLookupTest, TheLoginShellFindsWhatOnlyItsStartUpFilesPutOnThePath) {
    const QString hidden = writeScript(env.root() + "/shell-only", "antigravity", "exit 0\n");
    const ExecutableLookup lookup{{}, {"agy", "antigravity"}, {}};
    EXPECT_EQ(findExecutable(lookup), std::nullopt);

    QFile profile(env.home() + "/.zprofile");
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    // section('/', 0, -2) drops the file name and leaves the folder. Only a login zsh reads
    // .zprofile, so this process's own PATH stays as it was.
    profile.write("export PATH=\"" + hidden.section('/', 0, -2).toUtf8() + ":$PATH\"\n");
    profile.close();
    EXPECT_EQ(findExecutable(lookup), hidden);
    // whence -p is zsh's path-only search and command -v serves other shells; the final true keeps
    // the exit status zero when no name is found.
    EXPECT_EQ(
        loginShellLookupScript({"agy", "antigravity"}),
        "whence -p agy 2>/dev/null || command -v agy 2>/dev/null || whence -p antigravity 2>/dev/null || "
        "command -v antigravity 2>/dev/null || true");
}

} // namespace
} // namespace corvane::test
