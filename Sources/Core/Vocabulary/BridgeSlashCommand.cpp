/*
 * Answers questions about the built-in slash commands from one constant table: parsing typed
 * words, giving a command's texts, and building the lists for help, suggestions, the sidebar and
 * BotFather. Lookups by command index the table directly, while parsing and list building walk it
 * from the top, so row order is also display order. A null text in a row keeps the command out of
 * the list which that text feeds. The table never changes at run time, so calls need no particular
 * order.
 */
#include "Vocabulary/BridgeSlashCommand.h"

#include <algorithm>

namespace corvane {

namespace {

struct CommandTexts {
    BridgeSlashCommand command;
    const char* raw;
    const char* extraAlias; // a second accepted command word besides "/" + raw
    const char* helpLine;   // null: never listed in help
    const char* subtitle;
    const char* systemImage;
    const char* botFatherDescription; // null: not in the BotFather template
};

using C = BridgeSlashCommand;

// The one table of every text a built-in command carries, in declaration order.
constexpr std::array<CommandTexts, bridgeSlashCommandCount> table{{
    {C::help, "help", "/start", "/help", "show command help", "questionmark.circle", "Show command help"},
    {C::chatInfo, "chat_info", nullptr, "/chat_info", "show Telegram chat and user ids", "person.crop.square",
     "Show chat and user ids"},
    {C::status, "status", nullptr, "/status", "bridge status, provider, model, sandbox",
     "bolt.horizontal.circle", "Show current bridge status"},
    {C::telegram, "telegram", nullptr, "/telegram  (app-only Telegram bot setup)",
     "configure Telegram bot token and chat ids", "paperplane", nullptr},
    {C::usage, "usage", nullptr, nullptr, "", "command", nullptr},
    {C::update, "update", nullptr, "/update  (check for Corvane app updates)",
     "check and install app updates", "arrow.down.app", "Check for Corvane updates"},
    {C::cleanBuildData, "clean_build_data", nullptr,
     "/clean_build_data  (review and remove linked Xcode build data)",
     "review and remove linked Xcode build data", "trash", "Clean linked Xcode build data"},
    {C::provider, "provider", nullptr,
     "/provider  (select where the model runs \u2014 Codex, Claude, Ollama, Local LLM)",
     "select where the model runs \u2014 Codex, Claude, Ollama, Local LLM", "network",
     "Select model provider"},
    {C::customProvider, "custom_provider", nullptr, nullptr, "register and select a custom AI CLI",
     "puzzlepiece.extension", nullptr},
    {C::profile, "profile", nullptr, "/profile  (select work profile instructions)",
     "select task-specific prompt instructions", "person.text.rectangle", "Select work profile"},
    {C::taskPlan, "task_plan", nullptr, "/task_plan  (create and run a managed task checklist)",
     "create and run a managed task checklist", "checklist", "Run a managed task checklist"},
    {C::taskPlanPrompt, "task_plan_prompt", nullptr,
     "/task_plan_prompt  (draft a managed task checklist from a goal)", "draft checklist from a goal",
     "text.badge.checkmark", "Run a managed task checklist"},
    {C::taskPlanResume, "task_plan_resume", nullptr,
     "/task_plan_resume  (resume the latest unfinished task checklist)",
     "resume latest unfinished managed checklist", "arrow.clockwise.circle", "Run a managed task checklist"},
    {C::memory, "memory", nullptr, "/memory  (show recorded project memory, optional query)",
     "view recorded project memory", "books.vertical", "Show recorded project memory"},
    {C::mdPreview, "md_preview", nullptr, nullptr, "", "doc.text.magnifyingglass", nullptr},
    {C::projects, "projects", nullptr, "/projects  (list + select buttons)", "stored projects", "folder",
     "Show selectable project list"},
    {C::projectAdd, "project_add", nullptr, nullptr, "", "folder", nullptr},
    {C::projectUse, "project_use", nullptr, nullptr, "", "command", nullptr},
    {C::scripts, "scripts", nullptr, "/scripts  (current project script buttons + add/remove)",
     "project scripts and run controls", "terminal", "List and run project scripts"},
    {C::commands, "commands", "/command", "/commands  (BotFather /setcommands template)",
     "BotFather /setcommands template", "terminal", nullptr},
    {C::commandRun, "command_run", nullptr, nullptr, "", "command", nullptr},
    {C::run, "run", nullptr, nullptr, "", "command", nullptr},
    {C::setModel, "set_model", nullptr, "/set_model  (interactive, shows preset model buttons)",
     "set default model", "cpu", nullptr},
    {C::setReasoning, "reasoning", nullptr, "/reasoning  (interactive, Codex only)",
     "set Codex thinking depth", "brain.head.profile", nullptr},
    {C::setSandbox, "set_sandbox", nullptr, "/set_sandbox  (button selection or value)", "set sandbox mode",
     "lock.shield", nullptr},
    {C::agentSettings, "agent_settings", nullptr, "/agent_settings  (active agent model and runtime options)",
     "active agent model and runtime options", "slider.horizontal.3", "Configure the active agent"},
    {C::cancel, "cancel", nullptr, "/cancel  (cancel pending input or running execution)",
     "cancel pending input or execution", "xmark.circle", nullptr},
}};

// Checked at compile time: swapping the rows of status (2) and telegram (3) stops the build, as
// does leaving out a row, because the array's last element would then hold value 0 at index 26.
// The check sees only the table, so a new enumerator also needs `bridgeSlashCommandCount` raised.
constexpr bool tableFollowsDeclarationOrder() {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (static_cast<std::size_t>(table[i].command) != i)
            return false;
    return true;
}
static_assert(tableFollowsDeclarationOrder(), "lookups index the table by the enumeration's value");

// There is no bounds check; the index is valid only for the enumeration's own values, in the order
// asserted above.
const CommandTexts& texts(BridgeSlashCommand command) {
    return table[static_cast<std::size_t>(command)];
}

// The provider row contains a dash outside ASCII, so the texts are decoded as UTF-8. The raw names
// and aliases are compared as Latin-1 elsewhere and must stay plain ASCII.
QString utf8(const char* text) {
    return QString::fromUtf8(text);
}

// Commands that only make sense on one front and are left out of the other fronts' lists.
bool isTelegramOnly(BridgeSlashCommand command) {
    // Both commands have a help line, so this test alone keeps them out of the app's help and the
    // suggestions.
    return command == C::chatInfo || command == C::cleanBuildData;
}

} // namespace

const std::array<BridgeSlashCommand, bridgeSlashCommandCount>& allBridgeSlashCommands() {
    // Filled once on the first call; the returned reference stays valid from then on.
    static const auto all = [] {
        std::array<BridgeSlashCommand, bridgeSlashCommandCount> values{};
        for (std::size_t i = 0; i < table.size(); ++i)
            values[i] = table[i].command;
        return values;
    }();
    return all;
}

QString rawValue(BridgeSlashCommand command) {
    return utf8(texts(command).raw);
}

std::optional<BridgeSlashCommand> parseBridgeSlashCommand(const QString& raw) {
    // Aliases are not consulted here: "help" is found, but "start" and "/help" are not.
    for (const auto& entry : table)
        if (raw == QLatin1String(entry.raw))
            return entry.command;
    return std::nullopt;
}

std::optional<QString> helpLine(BridgeSlashCommand command) {
    // Commands such as usage have a null line, which becomes no value rather than an empty text.
    if (const char* line = texts(command).helpLine)
        return utf8(line);
    return std::nullopt;
}

// Unlike the help line, a missing subtitle is an empty string in the table, so usage yields an
// empty text.
QString sidebarSubtitle(BridgeSlashCommand command) {
    return utf8(texts(command).subtitle);
}
QString systemImage(BridgeSlashCommand command) {
    return utf8(texts(command).systemImage);
}

std::optional<BridgeSlashCommand> parseSlashCommand(const QString& token) {
    // Only the token is lowered, so raw names and aliases in the table must be lower case to be
    // matched. "/Start" becomes "/start", fails against "/help" and then matches the alias in the
    // same row.
    const QString lowered = token.toLower();
    for (const auto& entry : table) {
        if (lowered == QLatin1Char('/') + QLatin1String(entry.raw))
            return entry.command;
        // The null test matters beyond skipping work: a null alias would compare equal to an empty
        // token.
        if (entry.extraAlias && lowered == QLatin1String(entry.extraAlias))
            return entry.command;
    }
    return std::nullopt;
}

// Of the 20 commands with a help line, Telegram gets 19 (without telegram), the app 18 (without
// chatInfo and cleanBuildData), and a surface that is neither gets 17.
QStringList helpLines(BridgeCommandSurface surface) {
    QStringList lines;
    for (const auto& entry : table) {
        if (isTelegramOnly(entry.command) && surface != BridgeCommandSurface::telegram)
            continue;
        if (entry.command == C::telegram && surface != BridgeCommandSurface::app)
            continue;
        if (entry.helpLine)
            lines.append(utf8(entry.helpLine));
    }
    return lines;
}

// Having a help line is what marks a command as worth suggesting. No surface is passed in, so the
// app-only telegram command is included.
QList<BridgeSlashCommand> suggestionCommands() {
    QList<BridgeSlashCommand> commands;
    for (const auto& entry : table)
        if (!isTelegramOnly(entry.command) && entry.helpLine)
            commands.append(entry.command);
    return commands;
}

QList<BridgeSlashCommand> sidebarCommands() {
    // This is a list of exclusions: a new command appears in the sidebar unless it is added here,
    // whether or not it has a help line or subtitle. With 12 of 27 hidden, 15 remain.
    static constexpr std::array hidden{C::chatInfo,  C::usage,      C::cleanBuildData, C::customProvider,
                                       C::mdPreview, C::projectAdd, C::projectUse,     C::commandRun,
                                       C::run,       C::setModel,   C::setReasoning,   C::setSandbox};
    QList<BridgeSlashCommand> commands;
    for (const auto& entry : table)
        if (std::find(hidden.begin(), hidden.end(), entry.command) == hidden.end())
            commands.append(entry.command);
    return commands;
}

// The raw name is written without a slash. Commands with a help line but no description here, such
// as setModel and cancel, are left out.
QStringList botFatherCommandLines() {
    QStringList lines;
    for (const auto& entry : table)
        if (entry.botFatherDescription)
            lines.append(utf8(entry.raw) + QStringLiteral(" - ") + utf8(entry.botFatherDescription));
    return lines;
}

} // namespace corvane
