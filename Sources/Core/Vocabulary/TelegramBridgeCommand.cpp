/*
 * Turns one line of chat text into a typed command. parse() trims the text, sorts out empty input,
 * the bare chat_info word and plain prompts, then cuts a slash command into its word and its
 * argument. Words that parseSlashCommand knows go to build(), which picks the alternative and
 * leaves the harder arguments to small helpers; other slash words become Custom. Nothing is run
 * here, and refused input travels back as an ordinary Unknown value.
 */
#include "Vocabulary/TelegramBridgeCommand.h"

#include "Vocabulary/BridgeSlashCommand.h"

namespace corvane {

namespace {

using Command = TelegramBridgeCommand;

// Splits at the first white-space character, which itself belongs to neither part; `rest` is absent when
// the text has none.
struct Cut {
    QString head;
    std::optional<QString> rest;
};

// White space is whatever QChar::isSpace accepts, so a line break after the command word also ends
// it. Only one character is dropped: "a  b" gives head "a" and rest " b".
Cut cutAtFirstSpace(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i].isSpace())
            return {text.left(i), text.mid(i + 1)};
    return {text, std::nullopt};
}

// Keeps the promise that optional texts are never empty, so a consumer needs only one test for a
// missing argument.
std::optional<QString> nonEmpty(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Only the first bar separates: "/tmp/app | My App" gives the path "/tmp/app" and the name "My
// App", while "a|b|c" gives the name "b|c". A side that is blank after trimming is absent, so "|
// My App" has a name but no path.
Command projectAdd(const QString& argument) {
    const qsizetype bar = argument.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return Command::ProjectAdd{nonEmpty(argument.trimmed()), std::nullopt};
    return Command::ProjectAdd{nonEmpty(argument.left(bar).trimmed()),
                               nonEmpty(argument.mid(bar + 1).trimmed())};
}

Command commandRun(const QString& argument) {
    // The arguments are passed on as typed: a second trim would eat blanks the script may care about.
    const Cut cut = cutAtFirstSpace(argument);
    // The argument arrives trimmed and not empty, so head is never empty. For "deploy  a b" the
    // query is "deploy" and the arguments are " a b", with the second blank kept.
    return Command::CommandRun{cut.head, cut.rest ? nonEmpty(*cut.rest) : std::nullopt};
}

Command setProvider(const QString& argument) {
    // Without an argument this becomes a different command, Providers, and not a SetProvider with
    // nothing in it.
    if (argument.isEmpty())
        return Command::Providers{};
    // Lowercasing first lets "Claude" match as "claude" does.
    if (const auto provider = parseModelProvider(argument.toLower()))
        return Command::SetProvider{provider};
    return Command::Unknown{
        QStringLiteral("Provider must be one of: codex, claude, antigravity, ollama, local-llm")};
}

Command setSandbox(const QString& argument) {
    // Unlike setProvider, the bare command keeps its type and carries no mode, and the argument is
    // passed to its parser as typed, without lowercasing.
    if (argument.isEmpty())
        return Command::SetSandbox{std::nullopt};
    if (const auto mode = parseCodexSandboxMode(argument))
        return Command::SetSandbox{mode};
    return Command::Unknown{
        QStringLiteral("Sandbox mode must be one of: read-only, workspace-write, danger-full-access")};
}

// Expects argument already trimmed, with an empty text meaning none was given. Commands whose
// alternative has no fields ignore the argument, so "/help me" is still Help.
Command build(BridgeSlashCommand command, const QString& argument) {
    const std::optional<QString> arg = nonEmpty(argument);
    switch (command) {
    case BridgeSlashCommand::help:
        return Command::Help{};
    case BridgeSlashCommand::chatInfo:
        return Command::ChatInfo{};
    case BridgeSlashCommand::status:
        return Command::Status{};
    case BridgeSlashCommand::telegram:
        return Command::Telegram{};
    case BridgeSlashCommand::usage:
        return Command::Usage{};
    case BridgeSlashCommand::update:
        return Command::Update{};
    case BridgeSlashCommand::cleanBuildData:
        return Command::CleanBuildData{};
    case BridgeSlashCommand::provider:
        return setProvider(argument);
    case BridgeSlashCommand::customProvider:
        return Command::CustomProvider{arg};
    case BridgeSlashCommand::profile:
        return Command::WorkProfiles{arg};
    case BridgeSlashCommand::taskPlan:
        return Command::TaskPlan{arg};
    case BridgeSlashCommand::taskPlanPrompt:
        return Command::TaskPlanPrompt{arg};
    case BridgeSlashCommand::taskPlanResume:
        return Command::TaskPlanResume{arg};
    case BridgeSlashCommand::memory:
        return Command::Memory{arg};
    case BridgeSlashCommand::mdPreview:
        return Command::MdPreview{};
    case BridgeSlashCommand::projects:
        return Command::Projects{};
    case BridgeSlashCommand::projectAdd:
        return arg ? projectAdd(*arg) : Command::ProjectAdd{std::nullopt, std::nullopt};
    case BridgeSlashCommand::projectUse:
        return Command::ProjectUse{arg};
    case BridgeSlashCommand::scripts:
        return Command::Scripts{};
    case BridgeSlashCommand::commands:
        return Command::BotFatherCommands{};
    case BridgeSlashCommand::commandRun:
        return arg ? commandRun(*arg) : Command::CommandRun{std::nullopt, std::nullopt};
    case BridgeSlashCommand::run:
        return Command::Run{arg};
    case BridgeSlashCommand::setModel:
        return Command::SetModel{arg};
    case BridgeSlashCommand::setReasoning:
        return Command::SetReasoning{arg};
    case BridgeSlashCommand::setSandbox:
        return setSandbox(argument);
    case BridgeSlashCommand::agentSettings:
        return Command::AgentSettings{};
    case BridgeSlashCommand::cancel:
        return Command::Cancel{};
    }
    return Command::Unknown{QStringLiteral("Empty message")}; // unreachable: the switch covers every command
}

} // namespace

// Trimming comes first so that blanks before the slash do not turn a command into a prompt. For "
// /deploy@SomeBot  prod now " the head is "/deploy@SomeBot", the token "/deploy" and the argument
// "prod now".
TelegramBridgeCommand TelegramBridgeCommand::parse(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return Unknown{QStringLiteral("Empty message")};
    // The one command word people type without a slash: finding their ids is how setup starts.
    if (trimmed.compare(QLatin1String("chat_info"), Qt::CaseInsensitive) == 0)
        return ChatInfo{};
    if (!trimmed.startsWith(QLatin1Char('/')))
        return Ask{trimmed};

    const Cut cut = cutAtFirstSpace(trimmed);
    // "/status@SomeBot": the bot-name suffix is dropped whatever bot it names.
    const qsizetype at = cut.head.indexOf(QLatin1Char('@'));
    const QString token = at < 0 ? cut.head : cut.head.left(at);
    const QString argument = cut.rest ? cut.rest->trimmed() : QString();

    if (const auto command = parseSlashCommand(token))
        return build(*command, argument);
    // The name loses its slash but keeps its case as typed; if "/deploy" is no built-in, the
    // example gives the name "deploy" with the arguments "prod now".
    return Custom{token.mid(1), nonEmpty(argument)};
}

} // namespace corvane
