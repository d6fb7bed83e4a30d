#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace corvane {

// The 32 bytes of a SHA-256 digest, each as two lower-case hexadecimal digits, in digest order.
QStringList sha256HexBytes(const QByteArray& digest);
// The 64-digit lower-case hexadecimal SHA-256 of `bytes`.
QString sha256Hex(const QByteArray& bytes);

} // namespace corvane
