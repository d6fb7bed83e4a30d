/*
 * Tables of inputs and expected results pin down how the command-name and script-path helpers
 * clean up or refuse text. Results that can fail pass through one helper that turns value or error
 * into a string, so good and bad cases share a table. The path cases run on a fixture because they
 * depend on the home folder.
 */
#include "Scripts/CommandNames.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Code = CustomCommandStoreError::Code;

// Any error other than a reserved name reads "<invalid>", so a refused script path does too.
QString outcome(const std::expected<QString, CustomCommandStoreError>& result) {
    if (result)
        return *result;
    return result.error().code == Code::reservedName ? QStringLiteral("<reserved>")
                                                     : QStringLiteral("<invalid>");
}

// One leading slash and the space around a name go, and case is folded. The longest name accepted
// here has 32 characters.
TEST(CommandNames, NamesAreNormalisedAndChecked) {
    const std::pair<const char*, const char*> cases[] = {
        {"/Deploy ", "deploy"},
        {"build_2", "build_2"},
        {"deploy-build", "<invalid>"},
        {"", "<invalid>"},
        {"/", "<invalid>"},
        {"//deploy", "<invalid>"},
        {"déploy", "<invalid>"},
        {"abcdefghijklmnopqrstuvwxyz0123456", "<invalid>"}, // 33 characters
        {"abcdefghijklmnopqrstuvwxyz012345", "abcdefghijklmnopqrstuvwxyz012345"},
        {"help", "<reserved>"},
        {"HELP", "<reserved>"},
        {"/status", "<reserved>"},
        {"command_run", "<reserved>"},
        {"provider", "provider"}, // a built-in command, but not one a script may not shadow
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(outcome(normalizeCommandName(QString::fromUtf8(input))), QString::fromUtf8(expected))
            << input;
    // Pins the size of the reserved list, so adding or dropping a name there means changing this
    // number too.
    EXPECT_EQ(reservedCommandNames().size(), 17);
}

// A slug is cut at 32 characters, which is why the long name ends in "_f". Text with nothing
// usable gives an empty slug, not an error.
TEST(CommandNames, SlugsFoldAccentsAndWidthsAndCollapseEverythingElse) {
    const std::pair<const char*, const char*> cases[] = {
        {"Deploy Build", "deploy_build"},
        {"  Café — Ｄｅｐｌｏｙ!! ", "cafe_deploy"},
        {"...", ""},
        {"배포", ""},
        {"a  b", "a_b"},
        {"An extremely long display name for a script", "an_extremely_long_display_name_f"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(commandNameSlug(QString::fromUtf8(input)), QString::fromUtf8(expected)) << input;
}

TEST(CommandNames, DisplayNamesAndSuggestions) {
    EXPECT_TRUE(validateCommandDisplayName("Deploy Build"));
    EXPECT_EQ(validateCommandDisplayName("!!!").error().code, Code::invalidName);
    EXPECT_EQ(validateCommandDisplayName("Help").error().code, Code::reservedName);

    // The display name's slug comes first. If it is empty the script's file name is used without
    // its last suffix, so "Build.Prod.sh" gives "build_prod"; if that is empty too, the result is
    // "script".
    EXPECT_EQ(outcome(suggestedCommandName("Deploy Build", "scripts/x.sh")), "deploy_build");
    EXPECT_EQ(outcome(suggestedCommandName("!!!", "~/bin/Build.Prod.sh")), "build_prod");
    EXPECT_EQ(outcome(suggestedCommandName("!!!", "scripts/...")), "script");
    // No falling back past a reserved candidate.
    EXPECT_EQ(outcome(suggestedCommandName("Status", "scripts/deploy.sh")), "<reserved>");
}

class ScriptPathTest : public IsolatedTest {};

// Cleaning drops "." and doubled slashes but keeps a leading "..". A path that cleans to nothing,
// such as "./", is refused, and so is another user's home.
TEST_F(ScriptPathTest, PathsAreAbsoluteAfterHomeOrStayRelative) {
    const QString home = QDir::homePath();
    const std::pair<QString, QString> cases[] = {
        {"  ", "<invalid>"},
        {"~/bin/build.sh", home + "/bin/build.sh"},
        {"~", home},
        {"~other/build.sh", "<invalid>"},
        {"/opt//tools/./x/../run.sh", "/opt/tools/run.sh"},
        {" scripts//./deploy.sh ", "scripts/deploy.sh"},
        {"../shared/deploy.sh", "../shared/deploy.sh"},
        {"./", "<invalid>"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(outcome(normalizeScriptPath(input)), expected) << input.toStdString();
}

} // namespace
} // namespace corvane::test
