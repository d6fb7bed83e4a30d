#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {

// The 64-digit lower-case hexadecimal SHA-256 of `bytes`.
QString sha256Hex(const QByteArray& bytes);

} // namespace corvane
