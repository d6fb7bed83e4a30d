#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace corvane::fuzz {

// The input as bytes, without a copy.
inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The input as text the way the programs see text: UTF-8 with invalid bytes replaced.
inline QString text(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A property the decoder broke: reported and stopped like a sanitizer finding, so the driver saves the input.
[[noreturn]] inline void finding(const char* what) {
    std::fprintf(stderr, "==fuzz== finding: %s\n", what);
    std::abort();
}

} // namespace corvane::fuzz
