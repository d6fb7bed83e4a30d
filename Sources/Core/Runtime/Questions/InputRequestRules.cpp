#include "Runtime/Questions/InputRequestRules.h"

#include <array>
#include <utility>

namespace corvane {

namespace {

constexpr std::array memoryPhrases{
    "project memory",
    "corvane memory",
    "corvanecli memory",
    "corvane cli memory",
    "memory cli",
    "memory index",
    "memory read",
    "memory add",
    "memory update",
    "memory supersede",
    "memory export",
    "memory import",
    "memory append",
    "memory write",
    "memory compact",
    "memory delete",
    "memory search",
    "recent_conversation",
    "/.tindral/bin/corvane memory",
};

// Broadest first: what a run that approves everything takes. Never "always": an answer the bridge gives
// by itself lasts no longer than the session, it does not approve every later run as well.
constexpr std::array broadestFirst{"session", "accept", "allow"};
// Narrowest first: what an unattended memory command gets, so that approving it approves nothing more.
constexpr std::array narrowestFirst{"accept", "allow", "session"};

// The subcommands that read or change the memory store and nothing else. `export` writes a file where it
// is told and `import` replaces the whole memory from a file: those are asked.
constexpr std::array storeOnlySubcommands{"index",  "topics",       "read",   "search", "add",
                                          "update", "supersede",    "append", "write",  "compact",
                                          "delete", "recent-topic", "path",   "help"};

template <std::size_t N> bool containsText(const std::array<const char*, N>& texts, const QString& text) {
    for (const char* candidate : texts)
        if (text == QLatin1String(candidate))
            return true;
    return false;
}

// A word of a command line: as written, and as the shell hands it to the program once its quotes are
// removed.
struct ShellWord {
    QString written;
    QString value;
};

// What the shell gives a meaning of its own anywhere in a line, inside double quotes too (substitutions,
// escapes, chaining, pipes, redirections, groups); refused even inside single quotes, so that the rule
// stays simple enough to be sure of.
bool isShellSyntax(char32_t c) {
    return c == U';' || c == U'&' || c == U'|' || c == U'<' || c == U'>' || c == U'`' || c == U'$' ||
           c == U'\\' || c == U'(' || c == U')' || c == U'{' || c == U'}';
}

// What the shell expands in a word outside quotes (globs, a comment, history, the home folder), bash's
// and zsh's alike.
bool expandsUnquoted(char32_t c) {
    return c == U'*' || c == U'?' || c == U'[' || c == U']' || c == U'#' || c == U'!' || c == U'~' ||
           c == U'^' || c == U'=';
}

// Anything but a printable character or the plain space: line breaks, tabs, NUL and the other controls,
// the invisible formatting characters, other spaces (a shell does not part words at them, a reader does),
// unassigned code points and broken UTF-16 (read as the replacement character).
bool isInvisibleOrBreaking(char32_t c) {
    if (c == U' ')
        return false;
    if (c == U'\uFFFD')
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// The words of a line that is one simple command, parted at plain spaces: nothing when the line holds
// anything a shell would read as more (see above), or a quote left open. Only single and double quotes
// are read, whose contents are then taken as they stand; what expands outside them is the caller's to
// refuse.
std::optional<QList<ShellWord>> simpleCommandWords(const QString& line) {
    QList<ShellWord> words;
    std::optional<ShellWord> word;
    char32_t quote = 0;
    for (const char32_t c : line.toUcs4()) {
        if (isInvisibleOrBreaking(c) || isShellSyntax(c))
            return std::nullopt;
        if (c == U' ' && quote == 0) {
            if (word)
                words.append(*std::exchange(word, std::nullopt));
            continue;
        }
        if (!word)
            word.emplace();
        word->written.append(QString::fromUcs4(&c, 1));
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else
                word->value.append(QString::fromUcs4(&c, 1));
        } else if (c == U'\'' || c == U'"') {
            quote = c;
        } else {
            word->value.append(QString::fromUcs4(&c, 1));
        }
    }
    if (quote != 0)
        return std::nullopt;
    if (word)
        words.append(*word);
    return words;
}

// Whether a word's unquoted parts hold a character that a shell would expand.
bool expandsOutsideQuotes(const QString& written) {
    char32_t quote = 0;
    for (const char32_t c : written.toUcs4()) {
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == U'\'' || c == U'"') {
            quote = c;
        } else if (expandsUnquoted(c)) {
            return true;
        }
    }
    return false;
}

// A word that is a single quoted string and nothing else: `'...'` or `"..."`.
bool isOneQuotedString(const QString& written) {
    if (written.size() < 2 || (written.front() != u'\'' && written.front() != u'"') ||
        written.back() != written.front())
        return false;
    return !written.sliced(1, written.size() - 2).contains(written.front());
}

// The shells whose `-c` wrapper is looked through, by the names agents give them.
bool isShellProgram(const QString& written) {
    static const QStringList shells{
        QStringLiteral("sh"),          QStringLiteral("bash"),          QStringLiteral("zsh"),
        QStringLiteral("/bin/sh"),     QStringLiteral("/bin/bash"),     QStringLiteral("/bin/zsh"),
        QStringLiteral("/usr/bin/sh"), QStringLiteral("/usr/bin/bash"), QStringLiteral("/usr/bin/zsh")};
    return shells.contains(written);
}

// Whether a word names the record where the bridge keeps the registered CLIs' definitions, in any spelling
// that could reach it (case, separators, a ".md" ending): those definitions are commands the bridge runs
// outside the agent's sandbox, so an agent's change to them is always asked.
bool namesBridgeConfiguration(const QString& value) {
    QString letters;
    for (const QChar c : value)
        if (c.isLetter())
            letters.append(c.toCaseFolded());
    return letters.contains(QStringLiteral("customproviders"));
}

// Whether the words are one memory command of the store's own: the program as written (unquoted, so that
// no relative folder named "~" stands in for the home folder, and no expansion happens in its arguments),
// then "memory" and a subcommand of the store.
bool isPlainMemoryCommand(const QList<ShellWord>& words, const QString& homePath) {
    if (words.size() < 3)
        return false;
    const QString& program = words[0].written;
    const QString launcher = QStringLiteral("/.tindral/bin/corvane");
    const bool knownProgram =
        program == QStringLiteral("CorvaneCLI") || program == u'~' + launcher ||
        (!homePath.isEmpty() && program == homePath + launcher && !expandsOutsideQuotes(program) &&
         !program.contains(u'\'') && !program.contains(u'"'));
    if (!knownProgram)
        return false;
    for (qsizetype i = 1; i < words.size(); ++i)
        if (expandsOutsideQuotes(words[i].written) || namesBridgeConfiguration(words[i].value))
            return false;
    return words[1].value == QStringLiteral("memory") && containsText(storeOnlySubcommands, words[2].value);
}

std::optional<CodexUserDecisionOption> acceptingOption(const CodexUserInputRequest& request,
                                                       const auto& preferredIDs) {
    for (const char* preferred : preferredIDs)
        for (const auto& option : request.options)
            if (option.id.compare(QLatin1String(preferred), Qt::CaseInsensitive) == 0)
                return option;
    for (const auto& option : request.options) {
        const QString title = option.title.toLower();
        if (option.id.compare(QLatin1String("always"), Qt::CaseInsensitive) == 0 ||
            title.contains(QLatin1String("always")))
            continue;
        if (title.contains(QLatin1String("approve")) || title.contains(QLatin1String("allow")))
            return option;
    }
    return std::nullopt;
}

} // namespace

bool mentionsProjectMemory(const CodexUserInputRequest& request) {
    const QString text = (request.title + QLatin1Char('\n') + request.message).toLower();
    for (const char* phrase : memoryPhrases)
        if (text.contains(QLatin1String(phrase)))
            return true;
    return false;
}

bool isProjectMemoryInvocation(const QString& commandLine, const QString& homePath) {
    const auto words = simpleCommandWords(commandLine);
    if (!words)
        return false;
    // A shell given `-c` runs the one word after it as its script, and the words after that become `$0`,
    // `$1`...: the script has to be that one quoted word, the last of the line.
    if (!words->isEmpty() && isShellProgram(words->front().written)) {
        if (words->size() != 3 ||
            (words->at(1).written != QStringLiteral("-c") && words->at(1).written != QStringLiteral("-lc")) ||
            !isOneQuotedString(words->at(2).written))
            return false;
        const auto script = simpleCommandWords(words->at(2).value);
        return script && isPlainMemoryCommand(*script, homePath);
    }
    return isPlainMemoryCommand(*words, homePath);
}

std::optional<CodexUserDecisionOption> autoApprovalOption(const CodexUserInputRequest& request, bool force,
                                                          const QString& homePath) {
    if (request.textInputKey)
        return std::nullopt;
    if (force)
        return acceptingOption(request, broadestFirst);
    if (!mentionsProjectMemory(request))
        return std::nullopt;
    if (!request.command || !isProjectMemoryInvocation(*request.command, homePath))
        return std::nullopt;
    return acceptingOption(request, narrowestFirst);
}

BridgeSurfaceMessage scriptChoicePrompt(const InteractiveScriptRequest& request, const QUuid& executionID) {
    BridgeSurfaceMessage message;
    message.text = request.title + QStringLiteral("\n\n") + request.message;
    BridgeSurfaceKeyboard keyboard;
    const QString prefix =
        QStringLiteral("sir:") + executionID.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char(':');
    for (const auto& option : request.options)
        keyboard.rows.append({BridgeSurfaceButton{option.label, prefix + option.id,
                                                  BridgeSurfaceButton::Role::regular, std::nullopt}});
    message.keyboard = keyboard;
    return message;
}

} // namespace corvane
