/*
 * Builds the shell line for one run of a custom provider. A registered command can be completed
 * with template tokens and Codex options, after which customProviderInvocation adds the prompt as
 * arguments or passes it as standard input. The functions keep no state; the command stays
 * unquoted because it is shell text already, and only what is added to it gets quoted.
 */
#include "CustomProviders/CustomProviderCommandLine.h"

#include "CustomProviders/KnownAdapterTemplates.h"

#include <QRegularExpression>
#include <algorithm>

namespace corvane {

namespace {

const QString promptPlaceholder = QStringLiteral("{{prompt}}");

// Expects a command already in lower case, since the search for " exec" is case-sensitive. The
// leading space makes it start a word: "codex exec" matches, "codex-exec" does not.
bool isCodexExec(const QString& lowerCommand) {
    return commandNamesProgram(lowerCommand, QLatin1String("codex")) &&
           lowerCommand.contains(QLatin1String(" exec"));
}

} // namespace

bool commandNamesProgram(const QString& command, QLatin1String name) {
    // The folders a word lies in name the user's layout, not the program: a script kept under
    // ~/codex-tools is not Codex.
    const QStringList words = command.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Without a slash lastIndexOf gives -1, so the slice starts at 0 and keeps the whole word. The
    // name may be any part of what remains: "/usr/bin/codex-beta" names codex, "/opt/codex/run"
    // does not.
    return std::ranges::any_of(words, [name](const QString& word) {
        return word.sliced(word.lastIndexOf(QLatin1Char('/')) + 1).contains(name, Qt::CaseInsensitive);
    });
}

QString appendingShellWords(const QString& command, const QStringList& words) {
    if (words.isEmpty())
        return command;
    QStringList parts{command};
    for (const QString& word : words)
        parts.append(shellWordQuotedWhenNeeded(word));
    return parts.join(QLatin1Char(' '));
}

QString completedCustomProviderCommand(const QString& command, const KnownAdapterTemplates& templates) {
    return appendingShellWords(command, templates.missingSuffixTokens(command));
}

QString addingCodexExecOptions(const QString& command, const std::optional<QString>& workingDirectory,
                               std::optional<CodexSandboxMode> sandbox, bool skipGitRepoCheck,
                               bool bypassApprovalsAndSandbox) {
    // The lower-case copy serves only the tests; the options are appended to the command as it was
    // written, so the case of its paths survives.
    const QString lower = command.toLower();
    if (!isCodexExec(lower))
        return command;
    // Collects what is missing before anything is quoted. For "codex exec" with the repository
    // check skipped, no sandbox or bypass, and folder /work, the words are --skip-git-repo-check,
    // -C and /work.
    QStringList words;
    if (sandbox && !lower.contains(QLatin1String("--sandbox ")))
        words << QStringLiteral("--sandbox") << toString(*sandbox);
    if (skipGitRepoCheck && !lower.contains(QLatin1String("--skip-git-repo-check")))
        words << QStringLiteral("--skip-git-repo-check");
    if (bypassApprovalsAndSandbox &&
        !lower.contains(QLatin1String("--dangerously-bypass-approvals-and-sandbox")))
        words << QStringLiteral("--dangerously-bypass-approvals-and-sandbox");
    // Compared lower-cased, so a "-C" the user wrote counts as well as Codex's own "-c" option.
    const QString directory = workingDirectory.value_or(QString()).trimmed();
    if (!directory.isEmpty() && !lower.contains(QLatin1String(" -c ")) &&
        !lower.contains(QLatin1String(" --cd ")))
        words << QStringLiteral("-C") << directory;
    return appendingShellWords(command, words);
}

// A blank thread ID counts as no thread, since resuming needs a real argument.
bool canResumeCodexExec(const QString& command, const std::optional<QString>& threadID) {
    if (!threadID || threadID->trimmed().isEmpty())
        return false;
    return isCodexExec(command.toLower());
}

CustomProviderInvocation customProviderInvocation(const QString& command, CustomProviderPreset preset,
                                                  const QStringList& argumentTemplate, const QString& prompt,
                                                  const std::optional<QString>& threadID) {
    switch (preset) {
    case CustomProviderPreset::printArg: {
        // Only an element equal to the placeholder is replaced. With the template ["-p",
        // "{{prompt}}"] and the prompt hi, the command tool becomes tool '-p' 'hi'.
        const QStringList words = argumentTemplate.isEmpty()
                                      ? QStringList{QStringLiteral("--prompt"), promptPlaceholder}
                                      : argumentTemplate;
        QStringList parts{command};
        for (const QString& word : words)
            parts.append(shellQuoted(word == promptPlaceholder ? prompt : word));
        return {parts.join(QLatin1Char(' ')), std::nullopt};
    }
    case CustomProviderPreset::printPositional:
        // The check also guarantees that threadID holds a value before it is dereferenced. Thread
        // t1 and prompt hi turn "codex exec" into codex exec resume 't1' 'hi'.
        if (canResumeCodexExec(command, threadID))
            return {command + QStringLiteral(" resume ") + shellQuoted(*threadID) + QLatin1Char(' ') +
                        shellQuoted(prompt),
                    std::nullopt};
        return {command + QLatin1Char(' ') + shellQuoted(prompt), std::nullopt};
    case CustomProviderPreset::printStdin:
        // The prompt goes in unquoted, because standard input is not parsed as part of the shell
        // line.
        return {command, prompt};
    }
    return {command, std::nullopt};
}

} // namespace corvane
