/*
 * Runs the installed CLI with --help and --version in the background and reads choices and a
 * version number out of what it prints. Each coroutine looks in the shared cache first and
 * otherwise finds the program, runs it and parses the output. Text without the expected pattern
 * gives an empty list or nothing, not an error.
 */
#include "Claude/ClaudeProbes.h"

#include "Claude/ClaudeLaunch.h"
#include "Process/BackgroundCall.h"
#include "Process/SynchronousProcess.h"

#include <QRegularExpression>
#include <chrono>

namespace corvane {

namespace {

constexpr std::chrono::seconds probeTimeout{20};

// A missing program, a failed start and a timeout all end as empty text, which parseOptionChoices
// turns into no choices. The exit code is not looked at.
QString helpText(const std::optional<QString>& executable) {
    if (!executable)
        return {};
    // A wide terminal keeps each option's choices together.
    const auto output = runProcessCapturingOutput(
        QStringLiteral("/usr/bin/env"),
        {QStringLiteral("COLUMNS=1000"), *executable, QStringLiteral("--help")}, probeTimeout);
    if (!output || output->timedOut)
        return {};
    return output->standardOutput;
}

std::optional<QString> versionOutput(const std::optional<QString>& executable) {
    if (!executable)
        return std::nullopt;
    const auto output = runProcessCapturingOutput(*executable, {QStringLiteral("--version")}, probeTimeout);
    if (!output || output->timedOut || output->exitCode != 0)
        return std::nullopt;
    return output->standardOutput;
}

} // namespace

QStringList parseOptionChoices(const QString& option, const QString& helpText) {
    const qsizetype at = helpText.indexOf(option);
    if (at < 0)
        return {};
    const qsizetype open = helpText.indexOf(QLatin1Char('('), at + option.size());
    if (open < 0)
        return {};
    // For "(a (b), c)" the depth goes 1, 2, 1, 0, so the group closes at the last parenthesis.
    int depth = 0;
    qsizetype close = -1;
    for (qsizetype i = open; i < helpText.size() && close < 0; ++i) {
        if (helpText[i] == QLatin1Char('('))
            ++depth;
        else if (helpText[i] == QLatin1Char(')') && --depth == 0)
            close = i;
    }
    if (close < 0)
        return {};
    QString inner = helpText.mid(open + 1, close - open - 1);
    inner.replace(QLatin1Char('\n'), QLatin1Char(' '));
    inner.remove(QStringLiteral("choices:"));
    QStringList choices;
    // For (choices: "default", "plan") the two pieces still have blanks and quotes around them;
    // trimming both ends leaves default and plan.
    for (const QString& piece : inner.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        qsizetype start = 0;
        qsizetype end = piece.size();
        const auto trimmable = [](QChar c) { return c.isSpace() || c == QLatin1Char('"'); };
        while (start < end && trimmable(piece[start]))
            ++start;
        while (end > start && trimmable(piece[end - 1]))
            --end;
        if (end > start)
            choices << piece.mid(start, end - start);
    }
    return choices;
}

std::optional<QString> parseClaudeVersion(const QString& output) {
    // "2.1.34 (Claude Code)" gives 2.1.34, and 1.2.0-beta.1 is kept whole with its suffix.
    static const QRegularExpression version(QStringLiteral("\\b\\d+\\.\\d+(?:\\.\\d+)?(?:[-+][\\w.]+)?\\b"));
    const QRegularExpressionMatch match = version.match(output);
    return match.hasMatch() ? std::optional<QString>(match.captured(0)) : std::nullopt;
}

ClaudeProbes::ClaudeProbes(ConfiguredPath configuredPath)
    : m_configuredPath(std::move(configuredPath)), m_cache(std::make_shared<Cache>()) {}

QCoro::Task<ClaudeCapabilities> ClaudeProbes::capabilities() {
    // Held by the coroutine itself: after co_await this object may be gone, so nothing below the
    // suspension touches a member.
    const auto cache = m_cache;
    if (!cache->capabilities) {
        // Named before the suspension: GCC 12 destroys a capturing temporary in a co_await operand twice.
        auto probe = [configured = m_configuredPath()] { return helpText(findClaudeExecutable(configured)); };
        const QString help = co_await runInBackground(std::move(probe));
        // An empty help text is stored as two empty lists, so a failed probe is not repeated while
        // this cache lives.
        cache->capabilities =
            ClaudeCapabilities{parseOptionChoices(QStringLiteral("--effort"), help),
                               parseOptionChoices(QStringLiteral("--permission-mode"), help)};
    }
    co_return *cache->capabilities;
}

QCoro::Task<std::optional<QString>> ClaudeProbes::version() {
    const auto cache = m_cache;
    if (!cache->version) {
        auto probe = [configured = m_configuredPath()] {
            return versionOutput(findClaudeExecutable(configured));
        };
        const auto output = co_await runInBackground(std::move(probe));
        // Nothing is stored on failure, so a CLI installed later can be found by the next call.
        if (const auto found = output.and_then(parseClaudeVersion); found && !found->isEmpty())
            cache->version = found;
        else
            co_return std::nullopt;
    }
    co_return cache->version;
}

} // namespace corvane
