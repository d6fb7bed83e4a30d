/*
 * Checks how adapter templates are loaded from folders, matched against commands and turned into
 * built-in providers, and how words are quoted for the shell. The tests start from the complete
 * JSON of templateJson() and change single fields. They then either write it to folders for load()
 * or decode it straight into a template set. The installed templates are checked as they are,
 * without test data.
 */
#include "CustomProviders/KnownAdapterTemplates.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

QJsonObject templateJson(const QString& id, qint64 order, QStringList matchers) {
    // Every field is present, even the empty lists, because a template lacking one is rejected:
    // the loading test removes separatorCommandMatchers to show it.
    return {{"id", id},
            {"commandMatchers", QJsonArray::fromStringList(matchers)},
            {"displayOrder", order},
            {"probeCommandMatchers", QJsonArray{}},
            {"probeHelpMatchers", QJsonArray{"usage: " + id}},
            {"promptMode", "printStdin"},
            {"argumentTemplate", QJsonArray{}},
            {"settingsCommands", QJsonArray{}},
            {"requiredSuffixGroups", QJsonArray{}},
            {"separatorCommandMatchers", QJsonArray{}}};
}

KnownAdapterTemplate makeTemplate(QJsonObject object) {
    // The decoded result is dereferenced unchecked, so the object passed in must be a valid
    // template.
    return *KnownAdapterTemplate::fromJson(object);
}

QStringList ids(const KnownAdapterTemplates& templates) {
    QStringList result;
    for (const auto& t : templates.templates())
        result.append(t.id);
    return result;
}

class KnownAdapterTemplatesTest : public IsolatedTest {
protected:
    // Returns the folder, not the file, since folders are what load() takes. Writing the same name
    // twice replaces the file.
    QString write(const QString& folder, const QString& name, const QJsonObject& object) {
        const QString directory = QDir(env.root()).filePath(folder);
        QDir().mkpath(directory);
        QFile file(QDir(directory).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(object).toJson());
        return directory;
    }
};

TEST_F(KnownAdapterTemplatesTest, LoadingKeepsTheFirstOfAnIdSkipsBadFilesAndSorts) {
    QJsonObject noSeparators = templateJson("broken", 1, {"broken"});
    noSeparators.remove("separatorCommandMatchers");
    QJsonObject badMode = templateJson("badmode", 1, {"badmode"});
    badMode["promptMode"] = "printEverything";
    const QString first = write("first", "a.json", templateJson("same", 50, {"late"}));
    write("first", "b.json", noSeparators);
    write("first", "c.json", badMode);
    // A valid template with the lowest display order, so it would come first if the loader did not
    // pass over files of this kind.
    write("first", "notes.txt", templateJson("text", 0, {"text"}));
    // Ties with "alpha" at order 5. Ignoring case, "alpha" sorts before "Zeta"; by character code
    // the capital Z would come first.
    write("first", "d.json", templateJson("Zed", 5, {"Zeta"}));
    const QString second = write("second", "a.json", templateJson("same", 0, {"early"}));
    write("second", "b.json", templateJson("alpha", 5, {"alpha"}));
    QFile garbage(QDir(second).filePath("c.json"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("{ not json");
    garbage.close();

    // The first folder is given twice, and its templates must still appear once.
    const auto templates = KnownAdapterTemplates::load({first, second, first});
    // "same" from the first folder wins despite the lower display order of the second's; equal orders fall
    // back to the joined matchers, ignoring letter case.
    EXPECT_EQ(ids(templates), (QStringList{"alpha", "Zed", "same"}));
    EXPECT_EQ(templates.templates().last().commandMatchers, QStringList{"late"});
}

TEST_F(KnownAdapterTemplatesTest, MatchingAndMissingSuffixTokens) {
    QJsonObject npm = templateJson("tool", 1, {"tool", "Capital"});
    // A group's tokens are added as a whole unless the command already holds one of its
    // satisfiedBy texts. So `--json` alone settles the second group, even without `--color never`.
    npm["requiredSuffixGroups"] =
        QJsonArray{QJsonObject{{"tokens", QJsonArray{"run"}}, {"satisfiedBy", QJsonArray{" run"}}},
                   QJsonObject{{"tokens", QJsonArray{"--json", "--color", "never"}},
                               {"satisfiedBy", QJsonArray{"--json"}}}};
    npm["separatorToken"] = "--";
    npm["separatorCommandMatchers"] = QJsonArray{"npx "};
    npm["probeCommandMatchers"] = QJsonArray{"tool run"};
    const KnownAdapterTemplates templates({makeTemplate(npm)});

    EXPECT_EQ(templates.matchingCommand("Capital"), nullptr) << "an upper-case matcher never matches";
    // The command is compared in lower case but the matchers are taken as written, which is why
    // "TOOL" finds "tool" while "Capital" above can never be found.
    ASSERT_NE(templates.matchingCommand("TOOL"), nullptr);
    // The second argument is the probe's help text. Once it is given, a matching command is not
    // enough: "usage: tool" must appear in the help, in any letter case, or the command itself
    // must confirm the template.
    EXPECT_EQ(templates.matchingCommand("tool", "plain help"), nullptr) << "a probe needs a confirmation";
    EXPECT_NE(templates.matchingCommand("tool", "usage: TOOL"), nullptr);
    EXPECT_NE(templates.matchingCommand("tool --json", ""), nullptr) << "a satisfied group confirms too";

    struct Case {
        QString command;
        QStringList tokens;
    };
    // In `npx tool --json`, "npx " calls for the separator and " run" is missing, so `--` comes
    // first and `run` after it. With ` -- ` already there, only `run` is left to add. "other"
    // matches no template and gets nothing.
    const Case cases[] = {
        {"tool", {"run", "--json", "--color", "never"}},
        {"tool run --json", {}},
        {"npx tool --json", {"--", "run"}},
        {"npx tool -- run --json", {}},
        {"npx tool -- x --json", {"run"}},
        {"npx tool --json --", {"--", "run"}}, // the separator must stand between spaces to count
        {"other", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(templates.missingSuffixTokens(c.command), c.tokens) << c.command.toStdString();
}

TEST_F(KnownAdapterTemplatesTest, TheInstalledTemplatesGiveTheBuiltInProviders) {
    const KnownAdapterTemplates& installed = KnownAdapterTemplates::installed();
    const auto definitions = installed.builtInProviderDefinitions();
    ASSERT_EQ(definitions.size(), 3);
    EXPECT_EQ(definitions[0].name, "Codex");
    EXPECT_EQ(definitions[0].builtInAgent, AgentProvider::codex);
    EXPECT_EQ(definitions[0].id, QUuid("{00000000-0000-0000-0000-000000000001}"));
    EXPECT_EQ(definitions[0].lastProbe->adapterSpec->commandSuffix, (QStringList{"exec", "--json"}));
    EXPECT_EQ(definitions[1].builtInAgent, AgentProvider::claude);
    EXPECT_EQ(definitions[2].builtInAgent, AgentProvider::antigravity);
    EXPECT_TRUE(definitions[2].usesCustomExecutor());
    for (const auto& definition : definitions) {
        // Built-ins carry a fixed date in place of a real probe time.
        EXPECT_EQ(definition.lastProbe->probedAt.date(), QDate(1, 1, 1));
        EXPECT_FALSE(definition.lastProbe->adapterSpec->settingsCommands.isEmpty());
    }
    EXPECT_EQ(installed.builtInProviderID(AgentProvider::claude), definitions[1].id);

    const KnownAdapterTemplates none;
    EXPECT_TRUE(none.builtInProviderDefinitions().isEmpty());
    // The id does not depend on a loaded template: an empty set still gives the one that the
    // installed Codex has.
    EXPECT_EQ(none.builtInProviderID(AgentProvider::codex), QUuid("{00000000-0000-0000-0000-000000000001}"));
}

TEST(ShellQuoting, SafeWordsStayAndEverythingElseIsSingleQuoted) {
    // A single quote cannot stand inside single quotes, so the word is closed after `it`, an
    // escaped quote follows, and a new quoted part holds `s`.
    EXPECT_EQ(shellQuoted("it's"), R"('it'\''s')");
    EXPECT_EQ(shellQuoted(""), "''");
    // Words the shell would split, expand or run are quoted, `~` included, as it would turn into
    // the home folder. The empty word needs its quotes too, or it would vanish from the command
    // line.
    const std::pair<QString, QString> cases[] = {
        {"--sandbox", "--sandbox"},
        {"/tmp/p", "/tmp/p"},
        {"a=b,c:d@e%f+g", "a=b,c:d@e%f+g"},
        {"/tmp/my project", "'/tmp/my project'"},
        {"x;touch /tmp/pwned", "'x;touch /tmp/pwned'"},
        {"$(id)", "'$(id)'"},
        {"~", "'~'"},
        {"", "''"},
    };
    for (const auto& [word, quoted] : cases)
        EXPECT_EQ(shellWordQuotedWhenNeeded(word), quoted) << word.toStdString();
}

} // namespace
} // namespace corvane::test
