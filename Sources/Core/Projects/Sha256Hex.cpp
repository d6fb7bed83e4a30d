/*
 * Hashes a byte array with the memorycore library and converts the digest to a QString.
 */
#include "Projects/Sha256Hex.h"

#include "MemoryCore/Codec.h"

namespace corvane {

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromStdString(
        memorycore::sha256Hex(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
}

} // namespace corvane
