#pragma once

#include "Vocabulary/BridgeFileChangeSummary.h"

#include <QList>
#include <QString>

namespace corvane {

// "• docs/setup.md +12 / -3", with " (2 edits)" when the file was changed more than once.
QString fileChangeSummaryLine(const BridgeFileChangeSummary& change);
// "Changed files" and up to eight lines in a file browser's order, then "• and N more"; empty for none.
QString pendingFileChangeSummaryText(QList<BridgeFileChangeSummary> changes);

} // namespace corvane
