#pragma once

#include <QString>

namespace corvane {

// A size as file browsers write it: decimal units (1 KB = 1000 bytes), whole kilobytes, one decimal of a
// megabyte and two of larger units without trailing zeros: "Zero KB", "1 byte", "512 bytes", "3 KB",
// "12.3 MB", "3.21 GB".
QString formattedByteCount(qint64 bytes);

} // namespace corvane
