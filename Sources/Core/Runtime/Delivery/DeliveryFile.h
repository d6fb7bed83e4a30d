#pragma once

#include "Vocabulary/FileDeliverySession.h"

#include <QString>
#include <expected>

namespace corvane {

// A file an agent asked to hand over, opened once and judged on that open descriptor: the bytes that are
// copied are those of the file that passed the checks, even when its path is swapped for a link or
// another file meanwhile. Only a regular file of this user, reached without a final link, of at most
// 45 MiB qualifies.
class DeliveryFile {
public:
    static std::expected<DeliveryFile, FileDeliverySession::Failure> open(const QString& path);

    DeliveryFile(DeliveryFile&& other) noexcept;
    DeliveryFile& operator=(DeliveryFile&& other) noexcept;
    DeliveryFile(const DeliveryFile&) = delete;
    DeliveryFile& operator=(const DeliveryFile&) = delete;
    ~DeliveryFile();

    QString path() const { return m_path; }
    // The last component of the path as the agent gave it, unchanged.
    QString fileName() const;

    // Writes the opened file's content to `destination`, which must not exist yet (readable by the user
    // alone). Nothing is left at `destination` when this fails.
    std::expected<void, FileDeliverySession::Failure> copyTo(const QString& destination) const;

private:
    DeliveryFile(int descriptor, QString path) : m_descriptor(descriptor), m_path(std::move(path)) {}

    int m_descriptor = -1;
    QString m_path;
};

} // namespace corvane
