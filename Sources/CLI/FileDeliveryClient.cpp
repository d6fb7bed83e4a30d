#include "FileDeliveryClient.h"

#include "Platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <ctime>

namespace corvane {

namespace {

using Failure = FileDeliverySession::Failure;
using Clock = std::chrono::steady_clock;

// Sleeps for `duration` unless a signal arrives and `cancelled` says the wait should end.
bool sleepUnlessCancelled(std::chrono::milliseconds duration, const std::function<bool()>& cancelled) {
    timespec remaining{time_t(duration.count() / 1000), long(duration.count() % 1000) * 1'000'000L};
    while (::nanosleep(&remaining, &remaining) != 0) {
        if (errno != EINTR)
            break;
        if (cancelled && cancelled())
            return false;
    }
    return !(cancelled && cancelled());
}

void removeQuietly(const QString& path) {
    QFile::remove(path);
}

} // namespace

std::optional<QUuid> parseDeliveryContext(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

std::expected<void, Failure> deliverFileFromCLI(const QString& filePath, const QString& contextText,
                                                const std::optional<QString>& appDataDirectory,
                                                const FileDeliveryTiming& timing,
                                                const std::function<bool()>& cancelled) {
    const auto context = parseDeliveryContext(contextText);
    if (!context || !appDataDirectory)
        return std::unexpected(Failure{QStringLiteral("Invalid delivery context.")});
    if (auto valid = fileDeliveryValidate(filePath); !valid)
        return std::unexpected(valid.error());

    const QString folder = FileDeliverySession::contextDirectory(*appDataDirectory, *context);
    if (!QFileInfo(folder).isDir())
        return std::unexpected(Failure{
            QStringLiteral("Delivery context is no longer active. Use the current prompt's context.")});

    const QString name = FileDeliverySession::canonicalText(QUuid::createUuid());
    const QString requestPath = folder + QLatin1Char('/') + name + QStringLiteral(".request");
    const QString receiptPath = folder + QLatin1Char('/') + name + QStringLiteral(".receipt");
    const auto removeBoth = [&] {
        removeQuietly(requestPath);
        removeQuietly(receiptPath);
    };

    const FileDeliverySession::Request request{filePath};
    if (auto written = writeFileAtomically(requestPath, request.encoded(),
                                           QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        !written) {
        removeBoth();
        return std::unexpected(Failure{written.error()});
    }

    const auto deadline = Clock::now() + timing.timeout;
    for (;;) {
        if (Clock::now() >= deadline) {
            removeBoth();
            return std::unexpected(Failure{
                QStringLiteral("Delivery confirmation timed out; check the conversation before retrying.")});
        }
        QFile receiptFile(receiptPath);
        if (receiptFile.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = receiptFile.readAll();
            receiptFile.close();
            removeBoth();
            auto receipt = FileDeliverySession::Receipt::decode(bytes);
            if (!receipt)
                return std::unexpected(receipt.error());
            if (receipt->error)
                return std::unexpected(Failure{*receipt->error});
            return {};
        }
        if (!QFileInfo(folder).isDir()) {
            removeBoth();
            return std::unexpected(
                Failure{QStringLiteral("The prompt ended before delivery was confirmed.")});
        }
        if (!sleepUnlessCancelled(timing.pollInterval, cancelled)) {
            removeBoth();
            return std::unexpected(
                Failure{QStringLiteral("Delivery was cancelled before it was confirmed.")});
        }
    }
}

} // namespace corvane
