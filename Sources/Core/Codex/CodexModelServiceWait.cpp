/*
 * Words the notice of a run that waits for its model service. The elapsed time is rounded down and
 * the limit up to whole seconds, then both are joined with the retry count into one sentence.
 */
#include "Codex/CodexModelServiceWait.h"

namespace corvane {

namespace {

QString secondsText(qint64 seconds) {
    return QString::number(seconds) + (seconds == 1 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
}

} // namespace

QString modelServiceWaitedText(std::chrono::milliseconds waited) {
    const qint64 seconds = std::chrono::floor<std::chrono::seconds>(waited).count();
    // Minutes start at 120 seconds, so no singular form is needed: 119 seconds stays as it is, and
    // 179 reads "2 minutes".
    if (seconds >= 120)
        return QString::number(seconds / 60) + QStringLiteral(" minutes");
    // A negative wait reads "0 seconds".
    return secondsText(std::max<qint64>(seconds, 0));
}

QString modelServiceLimitText(std::chrono::milliseconds limit) {
    const qint64 seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
    // Only whole minutes are shortened, so 150 stays "150 seconds".
    if (seconds >= 120 && seconds % 60 == 0)
        return QString::number(seconds / 60) + QStringLiteral(" minutes");
    return secondsText(seconds);
}

QString modelServiceStillWaitingText(int retries, std::chrono::milliseconds waited,
                                     std::chrono::milliseconds limit) {
    return QStringLiteral("Codex is still trying to reach its model service: ") + QString::number(retries) +
           (retries == 1 ? QStringLiteral(" retry in ") : QStringLiteral(" retries in ")) +
           modelServiceWaitedText(waited) + QStringLiteral("; the run stops waiting after ") +
           modelServiceLimitText(limit) + u'.';
}

} // namespace corvane
