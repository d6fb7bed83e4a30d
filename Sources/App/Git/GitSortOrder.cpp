#include "Git/GitSortOrder.h"

#include <QCollator>
#include <QLocale>

namespace corvane {

namespace {

QCollator makeCollator() {
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    // Case-sensitive is the tertiary strength: "a" and "A" differ only after every letter has been
    // compared, so case orders names that are otherwise equal instead of splitting the alphabet.
    collator.setCaseSensitivity(Qt::CaseSensitive);
    return collator;
}

} // namespace

int localizedStandardCompare(const QString& a, const QString& b) {
    // Snapshots are read on several threads at once and a collator is not safe to share: one per thread.
    thread_local const QCollator collator = makeCollator();
    return collator.compare(a, b);
}

} // namespace corvane
