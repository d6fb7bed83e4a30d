/*
 * Writes a byte count as short text in decimal units, where 1 KB is 1000 bytes. Counts below 1000
 * are written in bytes, larger ones in the first unit whose rounded value stays below 1000.
 */
#include "BuildData/FormattedByteCount.h"

#include <array>
#include <cmath>

namespace corvane {

QString formattedByteCount(qint64 bytes) {
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const QString sign = bytes < 0 ? QStringLiteral("-") : QString();
    // Through double: the magnitude of the smallest 64-bit value does not fit the type itself.
    const double magnitude = std::fabs(double(bytes));
    if (magnitude < 1000)
        return sign + QString::number(qint64(magnitude)) +
               (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));

    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr std::array<Unit, 6> units{
        {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
    double value = magnitude / 1000;
    for (std::size_t index = 0;; ++index) {
        const double scale = std::pow(10.0, units[index].decimals);
        // Rounded to the unit's own decimals before the test: 1,234,567 bytes are 1235 in KB, so
        // the next round gives 1.2 MB.
        const double rounded = std::round(value * scale) / scale;
        // 999,999 bytes round to 1000 KB, which reads better as the next unit.
        if (rounded < 1000 || index + 1 == units.size()) {
            QString text = QString::number(rounded, 'f', units[index].decimals);
            if (text.contains(QLatin1Char('.'))) {
                // Only texts with a point are shortened, so the zeros of "100" KB stay, while
                // "2.50" becomes "2.5" and "2.00" becomes "2".
                while (text.endsWith(QLatin1Char('0')))
                    text.chop(1);
                if (text.endsWith(QLatin1Char('.')))
                    text.chop(1);
            }
            return sign + text + QLatin1Char(' ') + QLatin1String(units[index].name);
        }
        // Divides the unrounded value, so rounding for one unit does not carry into the next.
        value /= 1000;
    }
}

} // namespace corvane
