/*
 * Pins the text interface of the slash commands by comparing what the vocabulary functions return
 * with literal lists written out here. Two parsers are exercised: one takes a typed token with its
 * slash, the other a bare stored word. The list builders are then checked for help, suggestions,
 * sidebar and BotFather output. Their results pass through small converters into standard strings,
 * so the expectations can be plain literals. Order and length count in the list comparisons, so
 * adding or moving a command means editing the tables too.
 */
#include "Vocabulary/BridgeSlashCommand.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using S = BridgeSlashCommand;

// toStdString encodes as UTF-8, so a line with a long dash ends up as the same bytes as a UTF-8
// narrow literal. Order is kept, and an empty list gives an empty vector.
std::vector<std::string> strings(const QStringList& list) {
    std::vector<std::string> result;
    for (const QString& item : list)
        result.push_back(item.toStdString());
    return result;
}

// Taking section 0 to 0 yields the text before the first blank: "/update  (check for Corvane app
// updates)" gives "/update", and a line without a blank, such as "/status", comes back whole.
// Notes are therefore not compared by tests that use this.
std::vector<std::string> commandWords(const QStringList& lines) {
    std::vector<std::string> words;
    for (const QString& line : lines)
        words.push_back(line.section(QLatin1Char(' '), 0, 0).toStdString());
    return words;
}

// Raw values carry no slash, so lists compared with this result say "help", not "/help".
std::vector<std::string> rawValues(const QList<BridgeSlashCommand>& commands) {
    std::vector<std::string> result;
    for (BridgeSlashCommand command : commands)
        result.push_back(rawValue(command).toStdString());
    return result;
}

TEST(BridgeSlashCommandTest, ParseSlashCommandIgnoresCaseButNothingElse) {
    // The words are not uniform: /start also means help, /command and /commands are the same, and
    // setReasoning answers to /reasoning while /set_reasoning gives nothing. The other nullopt
    // rows show that the token must be slash and word alone. A blank at either end or an argument,
    // as in "/help me", makes it fail, so a caller has to cut the token out of a message first.
    const std::vector<std::pair<const char*, std::optional<BridgeSlashCommand>>> cases = {
        {"/help", S::help},
        {"/start", S::help},
        {"/START", S::help},
        {"/HELP", S::help},
        {"/Set_Model", S::setModel},
        {"/command", S::commands},
        {"/commands", S::commands},
        {"/reasoning", S::setReasoning},
        {"/chat_info", S::chatInfo},
        {"/cancel", S::cancel},
        {"/set_reasoning", std::nullopt},
        {"help", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {" /help", std::nullopt},
        {"/help ", std::nullopt},
        {"/help me", std::nullopt},
        {"/helpx", std::nullopt},
    };
    for (const auto& [token, expected] : cases) {
        SCOPED_TRACE(token);
        EXPECT_EQ(parseSlashCommand(QString::fromUtf8(token)), expected);
    }
    // Every command is reachable through its own word.
    for (BridgeSlashCommand command : allBridgeSlashCommands())
        EXPECT_EQ(parseSlashCommand(QLatin1Char('/') + rawValue(command)), command);
}

// Unlike parseSlashCommand, this parser neither folds case nor strips a slash: "Help" and "/help"
// both give nothing. The closing loop requires that parsing undoes rawValue for each listed
// command.
TEST(BridgeSlashCommandTest, RawValuesAreExactAndCaseSensitive) {
    EXPECT_EQ(parseBridgeSlashCommand(QStringLiteral("reasoning")), S::setReasoning);
    EXPECT_EQ(parseBridgeSlashCommand(QStringLiteral("clean_build_data")), S::cleanBuildData);
    EXPECT_EQ(parseBridgeSlashCommand(QStringLiteral("set_reasoning")), std::nullopt);
    EXPECT_EQ(parseBridgeSlashCommand(QStringLiteral("Help")), std::nullopt);
    EXPECT_EQ(parseBridgeSlashCommand(QStringLiteral("/help")), std::nullopt);
    for (BridgeSlashCommand command : allBridgeSlashCommands())
        EXPECT_EQ(parseBridgeSlashCommand(rawValue(command)), command);
}

TEST(BridgeSlashCommandTest, HelpLinesDependOnTheSurface) {
    using W = std::vector<std::string>;
    // Differs from the Telegram list below in having /telegram and in lacking /chat_info and
    // /clean_build_data.
    const W app = {
        "/help",      "/status",           "/telegram",         "/update",      "/provider",       "/profile",
        "/task_plan", "/task_plan_prompt", "/task_plan_resume", "/memory",      "/projects",       "/scripts",
        "/commands",  "/set_model",        "/reasoning",        "/set_sandbox", "/agent_settings", "/cancel"};
    const W telegram = {"/help",
                        "/chat_info",
                        "/status",
                        "/update",
                        "/clean_build_data",
                        "/provider",
                        "/profile",
                        "/task_plan",
                        "/task_plan_prompt",
                        "/task_plan_resume",
                        "/memory",
                        "/projects",
                        "/scripts",
                        "/commands",
                        "/set_model",
                        "/reasoning",
                        "/set_sandbox",
                        "/agent_settings",
                        "/cancel"};
    // The command line list is derived, not written out: the 18 app words minus /telegram leave 17
    // in the same order. Editing the app list also changes what is expected of the command line.
    W cli = app;
    std::erase(cli, "/telegram");

    EXPECT_EQ(commandWords(helpLines(BridgeCommandSurface::app)), app);
    EXPECT_EQ(commandWords(helpLines(BridgeCommandSurface::telegram)), telegram);
    EXPECT_EQ(commandWords(helpLines(BridgeCommandSurface::cli)), cli);

    const QStringList telegramLines = helpLines(BridgeCommandSurface::telegram);
    EXPECT_EQ(telegramLines.first().toStdString(), "/help");
    EXPECT_TRUE(telegramLines.contains(
        QStringLiteral("/clean_build_data  (review and remove linked Xcode build data)")));
    EXPECT_TRUE(telegramLines.contains(QString::fromUtf8(
        "/provider  (select where the model runs \u2014 Codex, Claude, Ollama, Local LLM)")));
    EXPECT_TRUE(helpLines(BridgeCommandSurface::app)
                    .contains(QStringLiteral("/telegram  (app-only Telegram bot setup)")));
    // A noted line always has exactly two blanks before its note.
    for (const QString& line : helpLines(BridgeCommandSurface::telegram)) {
        // Lines without a bracket have no note and are skipped. For the others two searches pin
        // the gap: finding two blanks before the bracket rules out none or one, and not finding
        // three rules out more.
        if (line.contains(QLatin1Char('('))) {
            EXPECT_TRUE(line.contains(QStringLiteral("  (")) && !line.contains(QStringLiteral("   (")))
                << line.toStdString();
        }
    }
}

TEST(BridgeSlashCommandTest, TelegramHelpLinesWordForWord) {
    // Notes are worded separately from the sidebar subtitles: /projects reads "list + select
    // buttons" here and "stored projects" there, so changing one text does not call for changing
    // the other.
    const std::vector<std::string> expected = {
        "/help",
        "/chat_info",
        "/status",
        "/update  (check for Corvane app updates)",
        "/clean_build_data  (review and remove linked Xcode build data)",
        "/provider  (select where the model runs \u2014 Codex, Claude, Ollama, Local LLM)",
        "/profile  (select work profile instructions)",
        "/task_plan  (create and run a managed task checklist)",
        "/task_plan_prompt  (draft a managed task checklist from a goal)",
        "/task_plan_resume  (resume the latest unfinished task checklist)",
        "/memory  (show recorded project memory, optional query)",
        "/projects  (list + select buttons)",
        "/scripts  (current project script buttons + add/remove)",
        "/commands  (BotFather /setcommands template)",
        "/set_model  (interactive, shows preset model buttons)",
        "/reasoning  (interactive, Codex only)",
        "/set_sandbox  (button selection or value)",
        "/agent_settings  (active agent model and runtime options)",
        "/cancel  (cancel pending input or running execution)",
    };
    EXPECT_EQ(strings(helpLines(BridgeCommandSurface::telegram)), expected);
}

TEST(BridgeSlashCommandTest, SidebarSubtitlesAndSymbols) {
    // Every command, in declaration order: subtitle, then symbol name.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"show command help", "questionmark.circle"},
        {"show Telegram chat and user ids", "person.crop.square"},
        {"bridge status, provider, model, sandbox", "bolt.horizontal.circle"},
        {"configure Telegram bot token and chat ids", "paperplane"},
        {"", "command"},
        {"check and install app updates", "arrow.down.app"},
        {"review and remove linked Xcode build data", "trash"},
        {"select where the model runs \u2014 Codex, Claude, Ollama, Local LLM", "network"},
        {"register and select a custom AI CLI", "puzzlepiece.extension"},
        {"select task-specific prompt instructions", "person.text.rectangle"},
        {"create and run a managed task checklist", "checklist"},
        {"draft checklist from a goal", "text.badge.checkmark"},
        {"resume latest unfinished managed checklist", "arrow.clockwise.circle"},
        {"view recorded project memory", "books.vertical"},
        {"", "doc.text.magnifyingglass"},
        {"stored projects", "folder"},
        {"", "folder"},
        {"", "command"},
        {"project scripts and run controls", "terminal"},
        {"BotFather /setcommands template", "terminal"},
        {"", "command"},
        {"", "command"},
        {"set default model", "cpu"},
        {"set Codex thinking depth", "brain.head.profile"},
        {"set sandbox mode", "lock.shield"},
        {"active agent model and runtime options", "slider.horizontal.3"},
        {"cancel pending input or execution", "xmark.circle"},
    };
    // Rows hold no command name and are matched by position alone, so reordering
    // allBridgeSlashCommands without moving the rows fails. An empty subtitle is an expected
    // value; such commands still have a symbol.
    std::vector<std::pair<std::string, std::string>> actual;
    for (BridgeSlashCommand command : allBridgeSlashCommands())
        actual.emplace_back(sidebarSubtitle(command).toStdString(), systemImage(command).toStdString());
    EXPECT_EQ(actual, expected);
}

TEST(BridgeSlashCommandTest, SuggestionAndSidebarLists) {
    // The same 18 words in the same order as the app help list, without slashes.
    const std::vector<std::string> suggestions = {
        "help",      "status",           "telegram",         "update",      "provider",       "profile",
        "task_plan", "task_plan_prompt", "task_plan_resume", "memory",      "projects",       "scripts",
        "commands",  "set_model",        "reasoning",        "set_sandbox", "agent_settings", "cancel"};
    EXPECT_EQ(rawValues(suggestionCommands()), suggestions);

    // Three fewer than the suggestions: set_model, reasoning and set_sandbox are left out, which
    // gives 15.
    const std::vector<std::string> sidebar = {
        "help",     "status",    "telegram",         "update",           "provider",
        "profile",  "task_plan", "task_plan_prompt", "task_plan_resume", "memory",
        "projects", "scripts",   "commands",         "agent_settings",   "cancel"};
    EXPECT_EQ(rawValues(sidebarCommands()), sidebar);
    EXPECT_EQ(sidebarSubtitle(S::projects).toStdString(), "stored projects");
    EXPECT_EQ(systemImage(S::agentSettings).toStdString(), "slider.horizontal.3");
    // usage is in neither list above, yet its subtitle may be asked for and comes back empty.
    EXPECT_TRUE(sidebarSubtitle(S::usage).isEmpty());
}

TEST(BridgeSlashCommandTest, BotFatherTemplate) {
    // Each line is the word without a slash, then " - ", then a description. Of the 19 commands in
    // the Telegram help 14 appear here; commands, set_model, reasoning, set_sandbox and cancel do
    // not. The three task_plan entries share one description.
    const std::vector<std::string> expected = {
        "help - Show command help",
        "chat_info - Show chat and user ids",
        "status - Show current bridge status",
        "update - Check for Corvane updates",
        "clean_build_data - Clean linked Xcode build data",
        "provider - Select model provider",
        "profile - Select work profile",
        "task_plan - Run a managed task checklist",
        "task_plan_prompt - Run a managed task checklist",
        "task_plan_resume - Run a managed task checklist",
        "memory - Show recorded project memory",
        "projects - Show selectable project list",
        "scripts - List and run project scripts",
        "agent_settings - Configure the active agent",
    };
    EXPECT_EQ(strings(botFatherCommandLines()), expected);
}

} // namespace
} // namespace corvane
