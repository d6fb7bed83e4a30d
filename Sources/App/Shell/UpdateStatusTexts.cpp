/*
 * Turns an update status into the wording and tint that the windows show. The two line builders
 * and the tint test the status for one state after another and return at the first match, so a
 * state without a test of its own falls through to the closing return. Byte counts and shares are
 * formatted as text in the default locale before they are handed to the localized strings as
 * arguments. Nothing is kept between calls: each result depends on the arguments, the localization
 * and the locale.
 */
#include "Shell/UpdateStatusTexts.h"

#include "Localization/LocalizedText.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// The key is read as Latin-1, so it must stay within that character set; the arguments are already
// formatted text.
QString text(const char* key, const QStringList& arguments = {}) {
    return localizedText(QString::fromLatin1(key), QStringLiteral("App"), arguments);
}

} // namespace

QString UpdateStatusTexts::versionOf(const CorvaneUpdateManifest& manifest) {
    return manifest.version.value_or(QStringLiteral("dev"));
}

// An empty result means that no share can be worked out: the total is missing, zero or negative.
// The early return also keeps the division below away from zero.
std::optional<double> UpdateStatusTexts::fraction(const CorvaneUpdateDownloadProgress& progress) {
    if (!progress.totalBytes || *progress.totalBytes < 1)
        return std::nullopt;
    // Both counts become doubles before the division: 512 of 2048 bytes gives 0.25, where integer
    // division would give 0. A count beyond the total, such as 2100 of 2048, is held at 1.0.
    return std::clamp(double(progress.completedBytes) / double(*progress.totalBytes), 0.0, 1.0);
}

QString UpdateStatusTexts::byteCount(qint64 bytes) {
    // Decimal units, as file managers count file sizes.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString UpdateStatusTexts::percent(double fraction) {
    // Rounds to the nearest whole number, so 0.256 reads as 26 and 0.996 already reads as 100
    // before the last byte is in.
    return QLocale().toString(std::lround(fraction * 100.0)) + QLocale().percent();
}

QString UpdateStatusTexts::statusLine(const CorvaneUpdateStatus& status) {
    using S = CorvaneUpdateStatus;
    if (const auto* available = status.as<S::Available>())
        return text("settings.update.status.available",
                    {versionOf(available->candidate.manifest), available->candidate.manifest.build});
    if (const auto* downloading = status.as<S::Downloading>()) {
        // Three wordings, from most to least known: a percentage when there is a usable total, the
        // bytes received when there is none, and a pending text before the first byte.
        if (const auto share = fraction(downloading->progress))
            return text("settings.update.status.downloadingProgress", {percent(*share)});
        if (downloading->progress.completedBytes >= 1)
            return text("settings.update.status.downloading",
                        {byteCount(downloading->progress.completedBytes)});
        return text("settings.update.status.downloadingSizePending");
    }
    if (const auto* failed = status.as<S::Failed>())
        return text("settings.update.status.failed", {failed->message});
    if (status.is<S::Preparing>())
        return text("settings.update.status.preparing");
    if (status.is<S::Installing>())
        return text("settings.update.status.installing");
    if (status.is<S::Checking>())
        return text("settings.update.status.checking");
    if (status.is<S::UpToDate>())
        return text("settings.update.status.upToDate");
    return text("settings.update.status.idle");
}

QString UpdateStatusTexts::detailLine(const CorvaneUpdateStatus& status) {
    using S = CorvaneUpdateStatus;
    if (const auto* downloading = status.as<S::Downloading>()) {
        const auto& progress = downloading->progress;
        if (progress.totalBytes)
            return text("updateProgress.downloadBytes",
                        {byteCount(progress.completedBytes), byteCount(*progress.totalBytes)});
        if (progress.completedBytes >= 1)
            return text("updateProgress.downloadBytesUnknown", {byteCount(progress.completedBytes)});
        return text("updateProgress.downloadSizePending");
    }
    if (status.is<S::Preparing>())
        return text("updateProgress.preparingDetail");
    if (status.is<S::Installing>())
        return text("updateProgress.installingDetail");
    if (status.is<S::Failed>())
        return text("updateProgress.failureDetail");
    return text("updateProgress.detail");
}

CorvaneTheme::Colour UpdateStatusTexts::tint(const CorvaneUpdateStatus& status) {
    using S = CorvaneUpdateStatus;
    if (status.is<S::Available>())
        return CorvaneTheme::Colour::accent;
    if (status.is<S::Failed>())
        return CorvaneTheme::Colour::danger;
    // Asked only after an offer and a failure are ruled out, so those two keep their own colours
    // whatever isBusy answers for them.
    if (status.isBusy())
        return CorvaneTheme::Colour::warning;
    return CorvaneTheme::Colour::mutedInk;
}

} // namespace corvane
