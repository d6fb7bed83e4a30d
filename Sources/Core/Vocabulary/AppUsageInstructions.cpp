/*
 * Converts the shared UTF-8 usage text to a QString once, on first use.
 */
#include "Vocabulary/AppUsageInstructions.h"

#include "Vocabulary/AppUsageText.h"

namespace corvane {

QString appUsageInstructions() {
    static const QString text = QString::fromUtf8(appUsageText);
    return text;
}

} // namespace corvane
