/*
 * Finds out by trial how a command-line program accepts a prompt. `probe` runs the command with `
 * --help`, lets `probeCandidates` turn that text into an ordered list of guesses, and pings them
 * one by one until a run exits with 0 and prints the marker. When the queue runs dry, or the
 * winner knows no output format, `describeSelf` asks the program for a JSON description, which
 * yields new candidates or fills the winner's gaps. The queue, the seen keys and the attempts live
 * in the coroutine's frame, and the executor is checked again after a suspension before its next
 * use.
 */
#include "CustomProviders/CustomProviderProbe.h"

#include "CustomProviders/CustomProviderAdapterDescription.h"
#include "CustomProviders/CustomProviderCommandLine.h"
#include "CustomProviders/CustomProviderExecutor.h"
#include "CustomProviders/CustomProviderOutput.h"
#include "CustomProviders/KnownAdapterTemplates.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <deque>

namespace corvane {

namespace {

// The same token that the self-description prompt asks for in flag mode, so templates built here
// and templates a program returns have one form.
const QString promptPlaceholder = QStringLiteral("{{prompt}}");
const QString pingPrompt = QStringLiteral("Reply with exactly PING_OK and nothing else.");
// Searched for without regard to case and anywhere in both output streams, so a reply surrounded
// by log lines or punctuation still counts.
const QString pingMarker = QStringLiteral("PING_OK");
// Counted in UTF-16 units, as QString sizes are. The dots come on top, so a shortened summary is
// 503 long.
constexpr qsizetype summaryLimit = 500;

// The schema part begins with an empty string, so the join puts a line break between the command
// and "Use this schema:". It depends on neither argument and is built once. The answer goes to
// `parseAdapterSpec`, so the field names and values listed here have to stay in step with what
// that function reads.
QString selfDescriptionPrompt(const QString& name, const QString& command) {
    static const QString schema =
        QStringList{
            QString(),
            QStringLiteral("Use this schema:"),
            QStringLiteral(
                R"({"nonInteractive":{"supported":true,"commandSuffix":["exec"],"promptMode":"positional","argumentTemplate":[],"outputFormat":"plainText","progressProtocol":"none","supportsResume":false,"settingsCommands":[{"id":"status","title":"Show current settings","prompt":"Show the settings and choices this provider can manage. Present user-selectable choices from the provider side and handle the selected choice yourself."}]}})"),
            QStringLiteral(
                "This is a registration probe, not a user task. Do not assume any Corvane project-memory "
                "instructions, work-profile instructions, quoted messages, attachments, or user request "
                "wrapper will be included when this prompt is sent."),
            QStringLiteral(
                "Return the invocation shape for normal user prompts, not only the shortest command that "
                "can answer this probe."),
            QStringLiteral(
                "Prefer the invocation that preserves machine-readable streaming progress when the CLI "
                "supports it."),
            QStringLiteral(
                "The app will execute the registered command plus commandSuffix, then supply the user's "
                "prompt according to promptMode and argumentTemplate."),
            QStringLiteral("promptMode must be one of: positional, stdin, flag."),
            QStringLiteral(
                R"(For flag mode, argumentTemplate must include exactly one {{prompt}} placeholder, e.g. ["--prompt","{{prompt}}"]. For positional or stdin mode, argumentTemplate should usually be empty.)"),
            QStringLiteral("outputFormat must be one of: plainText, codexJSONL, claudeJSONL."),
            QStringLiteral("progressProtocol must be one of: none, codexJSONL, claudeJSONL."),
            QStringLiteral(
                "Use outputFormat=codexJSONL and progressProtocol=codexJSONL when the full invocation "
                "streams JSON lines on stdout with Codex-style events for work items, command execution, "
                "assistant messages, or turn completion."),
            QStringLiteral(
                "Use outputFormat=claudeJSONL and progressProtocol=claudeJSONL when the full invocation "
                "streams Claude Code --output-format stream-json events on stdout."),
            QStringLiteral(
                "Use plainText and none only when stdout is just the final assistant text or unstructured "
                "logs that cannot be parsed into progress updates."),
            QStringLiteral(
                "settingsCommands is a short list of user-facing settings actions this CLI can handle "
                "without Corvane adding flags. Each item needs id, title, and prompt. The app will show "
                "title as a button and send only that prompt to this CLI when tapped; the provider must "
                "present choices and handle follow-up selections itself. Omit settingsCommands when the "
                "CLI has no useful self-managed settings or mode UI."),
            QStringLiteral(
                "commandSuffix is only the extra tokens needed after the registered command before the "
                "prompt, including subcommands or flags needed to enable non-interactive execution and "
                "the declared outputFormat. Do not repeat tokens already present in the registered "
                "command."),
        }
            .join(QLatin1Char('\n'));
    return QStringLiteral("You are being registered as a CLI provider named ") + name +
           QStringLiteral(
               ".\nOutput only compact JSON. Do not use markdown.\nDescribe how this exact command "
               "should be invoked non-interactively from another app:\n") +
           command + schema;
}

// A description with the commandSuffix "exec" for the command `tool` gives a candidate that runs
// `tool exec`. The whole spec travels along, so a winner found this way can still report its
// formats and settings commands.
CustomProviderProbeCandidate candidateFrom(const CustomProviderAdapterSpec& spec, const QString& command) {
    return {appendingShellWords(command, spec.commandSuffix), spec.promptMode, spec.argumentTemplate, spec};
}

// The ping and the self-description run like a prompt would, with the options a Codex exec command
// needs to answer without a repository or a terminal.
CustomProviderInvocation invocation(const CustomProviderProbeCandidate& candidate, const QString& prompt,
                                    const KnownAdapterTemplates& templates) {
    // Completion comes first, so the Codex options are added to the completed command.
    // `candidate.command` itself is not changed: its key, and the command reported for a winner,
    // stay free of what is added here.
    const QString base = addingCodexExecOptions(completedCustomProviderCommand(candidate.command, templates),
                                                std::nullopt, std::nullopt, true, false);
    return customProviderInvocation(base, candidate.preset, candidate.argumentTemplate, prompt, std::nullopt);
}

// The line break keeps the last line of standard output from running into the first line of
// standard error. The marker search, the help scan and the search for a description all read this
// joined text.
QString combinedOutput(const CustomProviderShellOutput& result) {
    return result.standardOutput + QLatin1Char('\n') + result.standardError;
}

QString attemptSummary(const QString& output) {
    // Trimming comes before measuring, so blank space around the output cannot cause a cut.
    const QString trimmed = output.trimmed();
    if (trimmed.size() > summaryLimit)
        return trimmed.left(summaryLimit) + QStringLiteral("...");
    return trimmed;
}

// A CLI that streams its events says there why it failed (past its usage limit, its key refused), where
// the stream's first lines are only its start: that reason, else what it printed.
QString attemptSummary(const CustomProviderShellOutput& result) {
    // The candidate's own format is not consulted, as a probe may not know it yet. Both forms are
    // tried, Claude's first, and the first one to report an error supplies the summary. Plain text
    // holds no such event and falls through to the combined output.
    for (const auto format :
         {CustomProviderOutputFormat::claudeJSONL, CustomProviderOutputFormat::codexJSONL})
        if (const auto error = parseCustomProviderOutput(result.standardOutput, format).error)
            return attemptSummary(*error);
    return attemptSummary(combinedOutput(result));
}

// Either field is enough: a spec with an outputFormat but no progressProtocol counts as complete
// and spares the self-description runs.
bool hasFormat(const std::optional<CustomProviderAdapterSpec>& spec) {
    return spec && (spec->outputFormat || spec->progressProtocol);
}

// What a self-description adds to a candidate that answered the ping: the formats the candidate did not
// know, from the first description of the same prompt mode.
std::optional<CustomProviderAdapterSpec> merged(const CustomProviderProbeCandidate& candidate,
                                                const QList<CustomProviderProbeCandidate>& described) {
    const auto found = std::find_if(described.begin(), described.end(), [&](const auto& other) {
        return other.adapterSpec && other.adapterSpec->promptMode == candidate.preset;
    });
    // Only the first description with the winner's mode is considered. If there is none, or it
    // names no format, the candidate's own spec goes back unchanged, which may mean no spec at
    // all.
    if (found == described.end() || !hasFormat(found->adapterSpec))
        return candidate.adapterSpec;
    const CustomProviderAdapterSpec& description = *found->adapterSpec;
    // A candidate guessed from the help text has no spec. It takes over the description, except
    // for what the ping has already proved: the plain command worked, so the suffix is cleared,
    // and the mode and template that answered replace the described ones. Keeping a suffix such as
    // "exec" would describe a call that was not the one tested.
    if (!candidate.adapterSpec) {
        CustomProviderAdapterSpec spec = description;
        spec.commandSuffix.clear();
        spec.promptMode = candidate.preset;
        spec.argumentTemplate = candidate.argumentTemplate;
        return spec;
    }
    // A candidate with its own spec keeps what it has and takes only what it lacks. `probe` gets
    // here only when both formats are unset, so both come from the description, while the
    // described suffix and template are ignored.
    CustomProviderAdapterSpec spec = *candidate.adapterSpec;
    if (!spec.outputFormat)
        spec.outputFormat = description.outputFormat;
    if (!spec.progressProtocol)
        spec.progressProtocol = description.progressProtocol;
    if (spec.settingsCommands.isEmpty())
        spec.settingsCommands = description.settingsCommands;
    return spec;
}

} // namespace

// The control character U+001F parts the fields, so text that moves from one field to the next
// gives a different key. The adapter spec is left out: two candidates that differ only in their
// formats are duplicates, and the one queued first is kept.
QString CustomProviderProbeCandidate::key() const {
    return command + QChar(0x1F) + toString(preset) + QChar(0x1F) + argumentTemplate.join(QLatin1Char(' '));
}

QList<CustomProviderProbeCandidate> probeCandidates(const QString& command, const QString& helpText,
                                                    const KnownAdapterTemplates& templates) {
    const QString trimmed = command.trimmed();
    // The placeholder and flag searches below use this lower-cased copy, so `[PROMPT]` is found as
    // `[prompt]`. The template match gets the help text as it was printed.
    const QString help = helpText.toLower();
    QList<CustomProviderProbeCandidate> candidates;
    if (const KnownAdapterTemplate* known = templates.matchingCommand(trimmed, helpText)) {
        // Holds only the tokens the command lacks. The same list goes into the spec and into the
        // candidate's command, so the registered command plus the spec's suffix is exactly what
        // gets pinged.
        const QStringList suffix = known->missingSuffixTokens(trimmed);
        CustomProviderAdapterSpec spec;
        spec.commandSuffix = suffix;
        spec.promptMode = known->promptMode;
        spec.argumentTemplate = known->argumentTemplate;
        spec.outputFormat = known->outputFormat;
        spec.progressProtocol = known->progressProtocol;
        spec.settingsCommands = known->settingsCommands;
        candidates.append(
            {appendingShellWords(trimmed, suffix), known->promptMode, known->argumentTemplate, spec});
    }

    // The order here is the order of the pings. Help text with `[PROMPT]` and `--message` gives
    // three candidates: positional, then the `--message` flag, then standard input.
    QList<CustomProviderProbeCandidate> fromHelp;
    if (help.contains(QStringLiteral("[prompt]")) || help.contains(QStringLiteral("<prompt>")))
        fromHelp.append({trimmed, CustomProviderPreset::printPositional, {}, std::nullopt});
    // The name may stand anywhere in the help text, even inside a longer option name. A wrong
    // guess costs one failed run.
    for (const char* flag : {"--prompt", "--message", "--ask"})
        if (help.contains(QLatin1String(flag)))
            fromHelp.append({trimmed,
                             CustomProviderPreset::printArg,
                             {QString::fromLatin1(flag), promptPlaceholder},
                             {}});
    // Help text that shows none of these forms, or is empty because the help run failed, leaves
    // `--prompt` as the one blind guess before standard input.
    if (fromHelp.isEmpty())
        fromHelp.append(
            {trimmed, CustomProviderPreset::printArg, {QStringLiteral("--prompt"), promptPlaceholder}, {}});
    fromHelp.append({trimmed, CustomProviderPreset::printStdin, {}, std::nullopt});
    candidates.append(fromHelp);

    // Every help candidate has the same command, so the candidate key also covers their own
    // de-duplication by mode and template.
    QSet<QString> seen;
    // The first of several equal keys stays. The template's candidate was appended first, so it
    // wins over an equal guess from the help text and its spec is kept.
    QList<CustomProviderProbeCandidate> unique;
    for (const auto& candidate : candidates)
        if (!seen.contains(candidate.key())) {
            seen.insert(candidate.key());
            unique.append(candidate);
        }
    return unique;
}

namespace {

// The call and the directory are taken by value because the coroutine's frame must own them across
// the suspension; `probe` passes a temporary call that is gone by the time it awaits the task. The
// executor is a plain reference and is not used after the await.
QCoro::Task<CustomProviderExecutor::ShellResult> runOnce(CustomProviderExecutor& executor,
                                                         CustomProviderInvocation call,
                                                         std::optional<QString> workingDirectory,
                                                         quint64 seconds) {
    CustomProviderShellRequest request;
    request.commandLine = call.commandLine;
    request.workingDirectory = std::move(workingDirectory);
    request.standardInput = call.standardInput;
    request.timeoutSeconds = seconds;
    auto task = executor.runShell(std::move(request), executor.probeProcess());
    co_return co_await task;
}

// The runs hold the executor weakly: it goes with its runtime, and a probe then ends with what it has.
QCoro::Task<QList<CustomProviderProbeCandidate>> describeSelf(QPointer<CustomProviderExecutor> executor,
                                                              QString name, QString command,
                                                              std::optional<QString> workingDirectory,
                                                              QList<CustomProviderProbeAttempt>& attempts) {
    const QString prompt = selfDescriptionPrompt(name, command);
    // All three ways are tried even after one has answered, since a program may describe a
    // different mode each time. The answers keep this order, which decides the one `merged` finds
    // first.
    const QList<CustomProviderProbeCandidate> runs{
        {command, CustomProviderPreset::printPositional, {}, std::nullopt},
        {command,
         CustomProviderPreset::printArg,
         {QStringLiteral("--prompt"), promptPlaceholder},
         std::nullopt},
        {command, CustomProviderPreset::printStdin, {}, std::nullopt}};
    QList<CustomProviderProbeCandidate> described;
    for (const auto& run : runs) {
        // The executor can be destroyed while the previous run is suspended. The loop then ends,
        // and the descriptions gathered so far are returned.
        if (!executor)
            break;
        const CustomProviderInvocation call = invocation(run, prompt, executor->templates());
        auto task = runOnce(*executor, call, workingDirectory, executor->options().probeTimeoutSeconds);
        const auto outcome = co_await task;
        if (!outcome) {
            attempts.append({run.preset, call.commandLine, false, outcome.error().description()});
            continue;
        }
        // The exit code plays no part here: a usable description counts even when the program
        // ended with another code than 0.
        if (const auto spec = parseAdapterSpec(combinedOutput(*outcome))) {
            described.append(candidateFrom(*spec, command));
            // The attempt's preset is how the question was asked, while the summary names the mode
            // the program described. The two can differ, as when a question sent on standard input
            // is answered with a positional shape.
            attempts.append({run.preset, call.commandLine, true,
                             QStringLiteral("self-describe produced ") + presetLabel(spec->promptMode)});
        } else {
            attempts.append({run.preset, call.commandLine, false,
                             QStringLiteral("self-describe did not return a usable adapter spec")});
        }
    }
    co_return described;
}

} // namespace

QCoro::Task<QList<CustomProviderProbeCandidate>>
CustomProviderProbe::selfDescribe(QString name, QString command, std::optional<QString> workingDirectory,
                                  QList<CustomProviderProbeAttempt>& attempts) {
    // `attempts` stays a reference while the coroutine is suspended, so the caller's list must
    // outlive the returned task.
    return describeSelf(&m_executor, std::move(name), std::move(command), std::move(workingDirectory),
                        attempts);
}

QCoro::Task<CustomProviderProbeResult> CustomProviderProbe::probe(QString name, QString command,
                                                                  std::optional<QString> workingDirectory) {
    // Nothing of this probe is touched after the first suspension; the executor is asked whether it
    // still lives before each run.
    const QPointer<CustomProviderExecutor> executor(&m_executor);
    std::deque<CustomProviderProbeCandidate> queue;
    QSet<QString> seen;
    bool selfDescribed = false;
    QList<CustomProviderProbeAttempt> attempts;
    // A key stays in `seen` after its candidate has left the queue, so a description that leads
    // back to a shape already tried does not cause a second ping.
    const auto enqueue = [&](const CustomProviderProbeCandidate& candidate) {
        if (seen.contains(candidate.key()))
            return;
        seen.insert(candidate.key());
        queue.push_back(candidate);
    };
    // The spec is passed apart from the winner because it may be the merged one. Without a winner,
    // the command, preset and spec stay unset and the template stays empty; the attempts are
    // filled in either way.
    const auto finished = [&](const CustomProviderProbeCandidate* winner,
                              std::optional<CustomProviderAdapterSpec> spec) {
        CustomProviderProbeResult result;
        result.status = winner ? QStringLiteral("ok") : QStringLiteral("failed");
        if (winner) {
            result.command = winner->command;
            result.detectedPreset = winner->preset;
            result.argumentTemplate = winner->argumentTemplate;
            result.adapterSpec = std::move(spec);
        }
        result.attempts = attempts;
        result.probedAt = QDateTime::currentDateTimeUtc();
        return result;
    };

    QString helpText;
    {
        // The help run adds no attempt and its exit code is not looked at. If it ends in an error,
        // `helpText` stays empty and the candidates rest on the command alone.
        auto task = runOnce(*executor, {command + QStringLiteral(" --help"), std::nullopt}, workingDirectory,
                            executor->options().helpTimeoutSeconds);
        const auto help = co_await task;
        if (!executor)
            co_return finished(nullptr, std::nullopt);
        if (help)
            helpText = combinedOutput(*help);
    }
    // This list is already free of duplicates, so it needs no check on entry. The keys are noted
    // all the same, for the descriptions that may follow.
    for (const auto& candidate : probeCandidates(command, helpText, executor->templates())) {
        seen.insert(candidate.key());
        queue.push_back(candidate);
    }

    // Each pass pings one candidate or, when none is left, refills the queue from a
    // self-description. `selfDescribed` allows that refill once; a queue that is empty after it
    // ends the probe as failed.
    for (;;) {
        if (!executor)
            co_return finished(nullptr, std::nullopt);
        if (queue.empty()) {
            if (selfDescribed)
                co_return finished(nullptr, std::nullopt);
            auto task = describeSelf(executor, name, command, workingDirectory, attempts);
            for (const auto& candidate : co_await task)
                enqueue(candidate);
            selfDescribed = true;
            continue;
        }
        const CustomProviderProbeCandidate candidate = queue.front();
        queue.pop_front();
        const CustomProviderInvocation call = invocation(candidate, pingPrompt, executor->templates());
        auto task = runOnce(*executor, call, workingDirectory, executor->options().probeTimeoutSeconds);
        const auto outcome = co_await task;
        if (!outcome) {
            attempts.append({candidate.preset, call.commandLine, false, outcome.error().description()});
            continue;
        }
        const QString output = combinedOutput(*outcome);
        // Both conditions are needed: an error message that quotes the marker but exits with 1
        // fails, and so does a run that exits with 0 without printing it.
        const bool succeeded = outcome->exitCode == 0 && output.contains(pingMarker, Qt::CaseInsensitive);
        attempts.append({candidate.preset, call.commandLine, succeeded, attemptSummary(*outcome)});
        if (succeeded) {
            // With a known format there is nothing left to ask. Once the self-description has run,
            // a winner without formats is accepted as it is, so those three runs are not made
            // twice.
            if (hasFormat(candidate.adapterSpec) || selfDescribed)
                co_return finished(&candidate, candidate.adapterSpec);
            // The winner stands whatever these runs bring. If they all fail, `merged` gets an
            // empty list and returns the spec the candidate had.
            auto describe = describeSelf(executor, name, command, workingDirectory, attempts);
            const auto described = co_await describe;
            co_return finished(&candidate, merged(candidate, described));
        }
        // A ping that failed may still have printed a description. Its candidate joins the back of
        // the queue, behind the guesses still waiting.
        if (const auto spec = parseAdapterSpec(output))
            enqueue(candidateFrom(*spec, command));
    }
}

} // namespace corvane
