#include "Runtime/Questions/InputRequestRules.h"

#include <QRegularExpression>
#include <array>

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

// Words of a plain command line, quotes removed; nothing when a quote is left open.
std::optional<QStringList> plainWords(const QString& line) {
    QStringList words;
    QString word;
    bool inWord = false;
    QChar quote;
    for (const QChar c : line) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (!quote.isNull())
        return std::nullopt;
    if (inWord)
        words << word;
    return words;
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
    QString line = commandLine.trimmed();
    static const QRegularExpression shellWrapper(
        QStringLiteral(R"(^(?:/usr)?(?:/bin/)?(?:ba|z)?sh\s+-l?c\s+(.+)$)"),
        QRegularExpression::DotMatchesEverythingOption);
    if (const auto wrapped = shellWrapper.match(line); wrapped.hasMatch()) {
        line = wrapped.captured(1).trimmed();
        if (line.size() >= 2 && (line.front() == u'\'' || line.front() == u'"') &&
            line.back() == line.front()) {
            const QChar quote = line.front();
            line = line.mid(1, line.size() - 2);
            if (line.contains(quote))
                return false;
        }
    }
    // Anything a shell would read as more than one plain command, or as a substitution, is refused
    // outright, even inside quotes: the rule has to be simple enough to be sure of.
    static const QRegularExpression shellSyntax(QStringLiteral(R"([;&|<>`$\\(){}\n\r])"));
    if (line.contains(shellSyntax))
        return false;
    const auto words = plainWords(line);
    if (!words || words->size() < 3)
        return false;
    const QString program = words->at(0);
    const QString launcher = QStringLiteral("/.tindral/bin/corvane");
    const bool knownProgram = program == QStringLiteral("CorvaneCLI") || program == u'~' + launcher ||
                              (!homePath.isEmpty() && program == homePath + launcher);
    return knownProgram && words->at(1) == QStringLiteral("memory") &&
           containsText(storeOnlySubcommands, words->at(2));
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
