/*
 * Decides whether an offered build should replace the running one. isUpdateNewer first lets the
 * version veto, then requires a well-formed stamp, and last compares the stamps through
 * compareNumerically.
 */
#include "Update/BuildComparison.h"

namespace corvane {

namespace {

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Compares two digit runs by value without converting them, so any length works.
int compareDigitRuns(QStringView left, QStringView right) {
    // One digit is kept, so "000" becomes "0", and "007" equals "7".
    while (left.size() > 1 && left.front() == QLatin1Char('0'))
        left = left.mid(1);
    while (right.size() > 1 && right.front() == QLatin1Char('0'))
        right = right.mid(1);
    // Without leading zeros the longer run is the larger number: "10" is above "9".
    if (left.size() != right.size())
        return left.size() < right.size() ? -1 : 1;
    const int order = left.compare(right);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

int compareNumerically(const QString& left, const QString& right) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < left.size() && j < right.size()) {
        if (isAsciiDigit(left[i]) && isAsciiDigit(right[j])) {
            qsizetype endLeft = i;
            while (endLeft < left.size() && isAsciiDigit(left[endLeft]))
                ++endLeft;
            qsizetype endRight = j;
            while (endRight < right.size() && isAsciiDigit(right[endRight]))
                ++endRight;
            if (const int order = compareDigitRuns(QStringView(left).mid(i, endLeft - i),
                                                   QStringView(right).mid(j, endRight - j)))
                return order;
            // Equal runs are passed whole, even when their lengths differ, as with "01" and "1".
            i = endLeft;
            j = endRight;
            continue;
        }
        if (left[i] != right[j])
            return left[i] < right[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // All so far was equal, so the text with something left is greater: "1.2.1" is above "1.2".
    if (i < left.size())
        return 1;
    if (j < right.size())
        return -1;
    return 0;
}

bool isBuildStamp(const QString& text) {
    if (text.size() != 10)
        return false;
    for (const QChar c : text)
        if (!isAsciiDigit(c))
            return false;
    return true;
}

bool isUpdateNewer(const CorvaneUpdateManifest& manifest, const QString& currentBuild,
                   const QString& currentVersion) {
    const QString version = manifest.version.value_or(QString());
    // A missing version on either side gives no veto.
    if (!version.isEmpty() && !currentVersion.isEmpty() && compareNumerically(version, currentVersion) < 0)
        return false;
    if (!isBuildStamp(manifest.build))
        return false;
    if (isBuildStamp(currentBuild))
        return compareNumerically(manifest.build, currentBuild) > 0;
    // The running build has no stamp to compare with, so a stamped offer counts as newer.
    return manifest.build != currentBuild;
}

} // namespace corvane
