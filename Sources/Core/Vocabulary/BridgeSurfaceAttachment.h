#pragma once

#include <QString>
#include <QUrl>

namespace corvane {

// A local file delivered with a surface message.
struct BridgeSurfaceAttachment {
    QUrl fileURL{};
    QString fileName{}; // the name to show and to send

    bool operator==(const BridgeSurfaceAttachment&) const = default;
};

} // namespace corvane
