#include "Projects/Sha256Hex.h"

#include <QCryptographicHash>

namespace corvane {

QStringList sha256HexBytes(const QByteArray& digest) {
    QStringList pieces;
    pieces.reserve(digest.size());
    for (char byte : digest)
        pieces.append(
            QStringLiteral("%1").arg(unsigned(static_cast<unsigned char>(byte)), 2, 16, QLatin1Char('0')));
    return pieces;
}

QString sha256Hex(const QByteArray& bytes) {
    return sha256HexBytes(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)).join(QString());
}

} // namespace corvane
