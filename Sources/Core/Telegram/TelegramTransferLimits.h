#pragma once

#include <QtGlobal>
#include <chrono>

namespace corvane {

// Bounds on what one Bot API exchange may cost, so that a misbehaving or hostile peer fails the call
// instead of growing the process or holding its caller for ever.
struct TelegramTransferLimits {
    // A JSON answer. getUpdates is the largest the Bot API sends: at most 100 updates, each message's text
    // at most 4096 characters (a caption 1024) plus its entities and the message it replies to, so a full
    // batch stays within a few MiB. Four times that leaves room for growth of the format.
    static constexpr qint64 defaultMaximumAnswerBytes = 16 * 1024 * 1024;
    // A download: the attachment intake refuses files above 50 MiB before it asks for them, so more bytes
    // than that can only come from a peer that misreports the size.
    static constexpr qint64 defaultMaximumDownloadBytes = 52'428'800;
    // A whole download, on top of the inactivity time-out: a peer that trickles bytes never falls silent.
    // Ten minutes carries the largest allowed file over a link of well under 1 Mbit/s.
    static constexpr std::chrono::milliseconds defaultDownloadDeadline = std::chrono::minutes(10);
    // The silence after which an exchange fails (a long poll gets its own time-out on top).
    static constexpr std::chrono::milliseconds defaultRequestTimeout = std::chrono::seconds(60);

    qint64 maximumAnswerBytes = defaultMaximumAnswerBytes;
    qint64 maximumDownloadBytes = defaultMaximumDownloadBytes;
    std::chrono::milliseconds downloadDeadline = defaultDownloadDeadline;
    std::chrono::milliseconds requestTimeout = defaultRequestTimeout;
};

} // namespace corvane
