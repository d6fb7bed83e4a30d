/*
 * Checks how a custom command's argument text is split, how its script path resolves against a
 * project, and which variables a run receives. The splitting cases form a table and touch no disk.
 * The other tests share a fixture that builds a small project tree under the isolated
 * environment's root before the test body runs. Path expectations go through one helper that folds
 * success and failure into a string, so each compares either a path or a full error text.
 */
#include "Projects/RemoteProject.h"
#include "Scripts/ScriptInvocation.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Code = CustomCommandStoreError::Code;

TEST(ScriptArguments, SplitLikeAShellUserExpects) {
    // Rows without a third value leave error null and must parse. Quoted pieces with no blank
    // between them join, so 'it''s' gives its. A backslash escapes inside single quotes too, which
    // a POSIX shell would not do: 'don\'t' gives don't.
    const struct {
        const char* input;
        QStringList arguments; // ignored when `error` is set
        const char* error = nullptr;
    } cases[] = {
        {"", {}},
        {"   \n ", {}},
        {R"(a "b c" d)", {"a", "b c", "d"}},
        {"a  b", {"a", "b"}},
        {"'it''s'", {"its"}},
        {R"(a\ b)", {"a b"}},
        {R"("say \"hi\"")", {R"(say "hi")"}},
        {R"("")", {""}},
        {R"(x "" y)", {"x", "", "y"}},
        {R"('don\'t')", {"don't"}},
        {R"(pre"mid dle"post)", {"premid dlepost"}},
        {"tab\tand\nline", {"tab", "and", "line"}},
        {"e\u0301 \u00a0x", {"e\u0301", "x"}},
        {R"(a\)", {}, "Invalid command arguments: trailing escape"},
        {R"("open)", {}, "Invalid command arguments: unterminated quote"},
        {R"("open\)", {}, "Invalid command arguments: trailing escape"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseScriptArguments(QString::fromUtf8(c.input));
        if (c.error) {
            ASSERT_FALSE(parsed) << c.input;
            EXPECT_EQ(parsed.error().description(), QString::fromUtf8(c.error)) << c.input;
        } else {
            ASSERT_TRUE(parsed) << c.input;
            EXPECT_EQ(*parsed, c.arguments) << c.input;
        }
    }
    // No text at all counts as no arguments, like blank text, and not as an error.
    EXPECT_EQ(parseScriptArguments(std::nullopt), QStringList());
}

class ScriptInvocationTest : public IsolatedTest {
protected:
    ScriptInvocationTest() {
        // Written in lower case with braces on purpose: the environment test expects the same id
        // in upper case without them.
        project.id = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-6789-abcd-ef0123456789}"));
        project.name = "Shop";
        project.path = env.root() + "/shop";
        QDir().mkpath(project.path + "/scripts/dir");
        QDir().mkpath(env.root() + "/shared");
        makeFile(project.path + "/scripts/deploy.sh", true);
        makeFile(project.path + "/scripts/plain.txt", false);
        makeFile(env.root() + "/shared/tool.sh", true);
        // The target lies outside the project, so a result shows whether the link's own path or
        // its target was returned.
        QFile::link(env.root() + "/shared/tool.sh", project.path + "/scripts/link.sh");
    }

    static void makeFile(const QString& path, bool executable) {
        QFile file(path);
        // ASSERT needs a function returning void, which a constructor is not. A failure here ends
        // only this helper, and the constructor goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner |
                            (executable ? QFile::ExeOwner : QFile::Permissions()));
    }

    QString resolved(const QString& scriptPath) const {
        CustomScriptCommand command;
        command.name = "deploy";
        command.scriptPath = scriptPath;
        const auto result = resolveScriptPath(command, project);
        return result ? *result : result.error().description();
    }

    RemoteProject project;
};

TEST_F(ScriptInvocationTest, ScriptsResolveInTheProjectAndMustBeExecutableFiles) {
    const QString shared = env.root() + "/shared/tool.sh";
    EXPECT_EQ(resolved("scripts/deploy.sh"), project.path + "/scripts/deploy.sh");
    // From shop/scripts/dir the three steps up pass scripts and shop and reach the environment's
    // root, so a relative path may leave the project.
    EXPECT_EQ(resolved("scripts/dir/../../../shared/tool.sh"), shared);
    EXPECT_EQ(resolved("scripts/link.sh"), shared) << "a link runs its target";
    EXPECT_EQ(resolved(shared), shared);
    EXPECT_EQ(resolved("scripts/missing.sh"), "Script not found: scripts/missing.sh");
    EXPECT_EQ(resolved("scripts/dir"), "Script path is a directory: scripts/dir");
    EXPECT_EQ(resolved("scripts/plain.txt"),
              "Script is not executable: scripts/plain.txt. Run chmod +x for this script.");
    // A path of blanks is refused for its form, before any question of whether a file exists.
    EXPECT_EQ(resolved("  "),
              "Script path must be absolute, start with '~', or be relative to the selected project.");
}

TEST_F(ScriptInvocationTest, TheEnvironmentDescribesTheRunAndOverridesTheProgramsOwn) {
    CustomScriptCommand command;
    command.name = "deploy";
    // PATH must pass through untouched, while PROJECT_DIR and args hold values that the run's own
    // must replace.
    const EnvironmentMap program{{"PATH", "/usr/bin"}, {"PROJECT_DIR", "/elsewhere"}, {"args", "stale"}};
    const EnvironmentMap withHelper = customScriptEnvironment(
        command, project, QStringLiteral("  prod \"x y\" "), "/run/helper.bash", program);
    EXPECT_EQ(withHelper.value("PATH"), "/usr/bin");
    for (const char* name : {"projdir", "PROJDIR", "project_dir", "PROJECT_DIR"})
        EXPECT_EQ(withHelper.value(name), project.path) << name;
    for (const char* name : {"projname", "PROJNAME", "project_name", "PROJECT_NAME"})
        EXPECT_EQ(withHelper.value(name), "Shop") << name;
    EXPECT_EQ(withHelper.value("project_id"), "0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
    EXPECT_EQ(withHelper.value("PROJECT_ID"), "0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
    EXPECT_EQ(withHelper.value("SCRIPT_NAME"), "deploy");
    EXPECT_EQ(withHelper.value("args"), R"(prod "x y")") << "the raw text, quotes kept";
    EXPECT_EQ(withHelper.value("SCRIPT_ARGS"), R"(prod "x y")");
    EXPECT_EQ(withHelper.value("BASH_ENV"), "/run/helper.bash");
    EXPECT_EQ(withHelper.value("CORVANE_BRIDGE"), "1");

    const EnvironmentMap withoutHelper =
        customScriptEnvironment(command, project, std::nullopt, std::nullopt, program);
    // The fallback tells a variable set to nothing from one left out: without arguments, args must
    // still be present and empty, or the program's stale value would reach the script.
    EXPECT_EQ(withoutHelper.value("args", "<unset>"), "");
    EXPECT_FALSE(withoutHelper.contains("BASH_ENV"));
    EXPECT_FALSE(withoutHelper.contains("CORVANE_BRIDGE"));
}

} // namespace
} // namespace corvane::test
