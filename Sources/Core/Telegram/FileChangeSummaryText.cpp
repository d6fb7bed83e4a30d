/*
 * Builds the text that lists changed files: the list is sorted by path first and cut to the limit
 * afterwards, so the files shown are the first in path order, not the first reported.
 */
#include "Telegram/FileChangeSummaryText.h"

#include <QCollator>
#include <QLocale>
#include <QStringList>
#include <algorithm>

namespace corvane {

namespace {
constexpr qsizetype shownChanges = 8;
}

QString fileChangeSummaryLine(const BridgeFileChangeSummary& change) {
    // One arg call fills all three places at once, so a path that itself contains "%2" is not
    // filled in again.
    QString line =
        QStringLiteral("• %1 +%2 / -%3")
            .arg(change.displayPath, QString::number(change.additions), QString::number(change.deletions));
    if (change.revisions.size() >= 2)
        line += QStringLiteral(" (%1 edits)").arg(change.revisions.size());
    return line;
}

QString pendingFileChangeSummaryText(QList<BridgeFileChangeSummary> changes) {
    if (changes.isEmpty())
        return {};
    // An explicit locale: under the C locale "file10" would come before "file9".
    QCollator collator{QLocale::system().language() == QLocale::C ? QLocale(QLocale::English)
                                                                  : QLocale::system()};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(changes.begin(), changes.end(), [&](const auto& a, const auto& b) {
        return collator.compare(a.displayPath, b.displayPath) < 0;
    });
    QStringList lines{QStringLiteral("Changed files")};
    for (qsizetype i = 0; i < std::min(changes.size(), shownChanges); ++i)
        lines.append(fileChangeSummaryLine(changes[i]));
    // With 11 changes, eight lines are shown and this adds "• and 3 more"; with exactly eight it
    // adds nothing.
    if (changes.size() > shownChanges)
        lines.append(QStringLiteral("• and %1 more").arg(changes.size() - shownChanges));
    return lines.join(QLatin1Char('\n'));
}

} // namespace corvane
