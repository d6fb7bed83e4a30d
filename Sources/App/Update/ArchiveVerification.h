#pragma once

#include <QByteArray>
#include <QString>
#include <expected>

namespace corvane {

// The SHA-256 digest of the file at `path` in lower-case hexadecimal, read in pieces so the archive
// never sits in memory whole. The error is the file's own description.
std::expected<QString, QString> sha256HexOfFile(const QString& path);

// Whether `signature` (raw bytes) is a valid Ed25519 signature of the file's bytes under the PEM public
// key. The file is mapped, not read, since Ed25519 signs the message whole.
bool verifyEd25519File(const QString& path, const QByteArray& signature, const QByteArray& publicKeyPem);

} // namespace corvane
