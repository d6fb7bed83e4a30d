/*
 * Copies a file out through the one descriptor it was opened with, so its path is not looked up
 * again between the checks and the copy. The object owns that descriptor: a move hands it over and
 * leaves -1 behind, which the destructor skips. Copying needs an object that was not moved from,
 * and can be repeated, since each copy keeps its own read position.
 */
#include "Runtime/Delivery/DeliveryFile.h"

#include "Platform/FileDescriptorIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

using Failure = FileDeliverySession::Failure;

Failure systemFailure(const QString& path, int error) {
    return {QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)))};
}

Failure tooLarge() {
    return {QStringLiteral("Delivery files must be at most 45 MiB.")};
}

} // namespace

std::expected<DeliveryFile, Failure> DeliveryFile::open(const QString& path) {
    const auto descriptor = openDeliveryFile(path);
    if (!descriptor)
        return std::unexpected(descriptor.error());
    return DeliveryFile(*descriptor, path);
}

DeliveryFile::DeliveryFile(DeliveryFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_path(std::move(other.m_path)) {}

DeliveryFile& DeliveryFile::operator=(DeliveryFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its dead number.
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

DeliveryFile::~DeliveryFile() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

QString DeliveryFile::fileName() const {
    return QFileInfo(m_path).fileName();
}

std::expected<void, Failure> DeliveryFile::copyTo(const QString& destination) const {
    const QByteArray native = QFile::encodeName(destination);
    // O_EXCL turns an existing destination into an error, and that return comes before `fail` is
    // defined, so a file that was already there is not unlinked.
    const int target = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (target < 0)
        return std::unexpected(systemFailure(destination, errno));
    // The failure is built from errno before this runs, so the close and unlink here cannot change
    // what is reported.
    const auto fail = [&](Failure failure) -> std::expected<void, Failure> {
        ::close(target);
        ::unlink(native.constData());
        return std::unexpected(std::move(failure));
    };
    // Read by offset, from the start, whatever was read through this descriptor before. A file that grew
    // past the limit after it was checked is refused rather than cut short.
    char buffer[64 * 1024];
    off_t offset = 0;
    for (;;) {
        const ssize_t count = ::pread(m_descriptor, buffer, sizeof buffer, offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail(systemFailure(m_path, errno));
        if (count == 0)
            break;
        offset += count;
        // Tested before the chunk is written: exactly the limit passes, one byte more removes the
        // copy.
        if (offset > FileDeliverySession::maximumFileSize)
            return fail(tooLarge());
        if (!writeAll(target, std::span<const char>(buffer, size_t(count))))
            return fail(systemFailure(destination, errno));
    }
    // Some file systems report a failed write only at close. The descriptor must not be closed
    // twice, so this does not go through `fail`.
    if (::close(target) != 0) {
        const int error = errno;
        ::unlink(native.constData());
        return std::unexpected(systemFailure(destination, error));
    }
    return {};
}

} // namespace corvane
