#pragma once

// Whole reads and writes on a file descriptor. Header-only and free of Qt: the memory core and the lean
// command-line program, which build without Qt headers, write through it too.

#include <cerrno>
#include <cstddef>
#include <optional>
#include <span>
#include <unistd.h>

namespace corvane {

namespace fileDescriptorIO {

// Every byte of `bytes`, at `at` when given (pwrite: the file's position stays), else at the position.
inline bool writeWhole(int fd, std::span<const char> bytes, std::optional<off_t> at) {
    while (!bytes.empty()) {
        const ssize_t written =
            at ? ::pwrite(fd, bytes.data(), bytes.size(), *at) : ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        bytes = bytes.subspan(std::size_t(written));
        if (at)
            *at += off_t(written);
    }
    return true;
}

} // namespace fileDescriptorIO

// Writes every byte of `bytes`, going on after a short write and after a call a signal interrupted. False
// when a write fails, with errno saying why; a write that makes no progress counts as a full disk (ENOSPC).
inline bool writeAll(int fd, std::span<const char> bytes) {
    return fileDescriptorIO::writeWhole(fd, bytes, std::nullopt);
}

// The same at `offset`, leaving the file's position where it was.
inline bool writeAllAt(int fd, std::span<const char> bytes, off_t offset) {
    return fileDescriptorIO::writeWhole(fd, bytes, offset);
}

// Appends what `fd` holds up to its end to `into` (a QByteArray or a std::string), going on after a call
// a signal interrupted. False when a read fails, with errno saying why; `into` then keeps what came before.
template <typename Bytes> bool readAll(int fd, Bytes& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        into.append(buffer, count);
    }
}

} // namespace corvane
