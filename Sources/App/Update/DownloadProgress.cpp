/*
 * Turns raw byte counts into the figures shown for a download, preferring the size the manifest
 * announces over the server's total.
 */
#include "Update/DownloadProgress.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace corvane {

std::optional<qint64> expectedByteCount(const CorvaneUpdateManifest& manifest) {
    if (!manifest.size || manifest.size->isEmpty())
        return std::nullopt;
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(*manifest.size).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = manifest.size->toLongLong(&ok);
    // The limit is exclusive: "100" gives nothing, "+101" gives 101; overflow clears ok.
    if (!ok || value <= 100)
        return std::nullopt;
    return value;
}

CorvaneUpdateDownloadProgress downloadProgress(qint64 completed, qint64 total,
                                               std::optional<qint64> expected) {
    if (!expected) {
        if (total <= 100)
            return {0, std::nullopt};
        return {completed, total};
    }
    if (total < 1)
        return {completed, expected};
    // With 250 of 500 bytes and 2000 expected, this shows 1000; clamping stops the count passing
    // the expected size.
    const double fraction = std::clamp(double(completed) / double(total), 0.0, 1.0);
    return {qint64(std::llround(fraction * double(*expected))), expected};
}

} // namespace corvane
