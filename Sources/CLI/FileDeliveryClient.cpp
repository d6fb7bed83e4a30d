/*
 * Delivers a file by exchanging two small files with the bridge inside the prompt's context
 * folder: a request holding the path is written, then a receipt with the same base name is polled
 * for. The context, the file and the folders are checked first, so a refusal there leaves nothing
 * behind. From the write on, each return removes both files, and the wait ends with a receipt, the
 * deadline, a missing or refused folder, or a cancelling signal.
 */
#include "FileDeliveryClient.h"

#include "Platform/AtomicFile.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <ctime>
#include <sys/stat.h>

namespace corvane {

namespace {

using Failure = FileDeliverySession::Failure;
using Clock = std::chrono::steady_clock;

// Sleeps for `duration` unless a signal arrives and `cancelled` says the wait should end.
bool sleepUnlessCancelled(std::chrono::milliseconds duration, const std::function<bool()>& cancelled) {
    // nanosleep wants the nanoseconds below one full second, so 1500 ms is split into 1 s and
    // 500,000,000 ns.
    timespec remaining{time_t(duration.count() / 1000), long(duration.count() % 1000) * 1'000'000L};
    // The time not yet slept is written back into `remaining`, so a signal that does not cancel
    // resumes the rest instead of starting the whole wait again.
    while (::nanosleep(&remaining, &remaining) != 0) {
        if (errno != EINTR)
            break;
        if (cancelled && cancelled())
            return false;
    }
    // Asked once more after a full sleep, since a signal may have arrived while the process was
    // not sleeping.
    return !(cancelled && cancelled());
}

void removeQuietly(const QString& path) {
    QFile::remove(path);
}

bool entryExists(const QString& path) {
    struct stat info {};
    // lstat looks at the entry itself, so a link whose target is gone still counts as present and
    // reaches the folder check instead of passing for an ended prompt.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Whether the context's folder is still there (false once the prompt ended). Every folder on the way
// must be this user's own and closed to others; a link, even to a folder that looks right, is refused,
// or another user could take the request and answer it.
std::expected<bool, Failure> contextFolderPresent(const QString& appDataDirectory, const QString& folder) {
    // Goes from the outermost folder inwards, so a folder is looked at only once those above it
    // have passed.
    for (const QString& path :
         {appDataDirectory, FileDeliverySession::deliveryRoot(appDataDirectory), folder}) {
        if (!entryExists(path))
            return false;
        if (auto trusted = FileDeliverySession::checkFolder(path); !trusted)
            return std::unexpected(trusted.error());
    }
    return true;
}

} // namespace

std::optional<QUuid> parseDeliveryContext(const QString& text) {
    // The usual text forms of a UUID, bare or in braces, in any letter case.
    static const QString uuid =
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}");
    // The anchored pattern must cover the whole text, so a single brace or trailing characters are
    // refused.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("%1|\\{%1\\}").arg(uuid)));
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
    const auto present = contextFolderPresent(*appDataDirectory, folder);
    if (!present)
        return std::unexpected(present.error());
    if (!*present)
        return std::unexpected(Failure{
            QStringLiteral("Delivery context is no longer active. Use the current prompt's context.")});

    // A fresh UUID for each call keeps deliveries in one folder apart and ties the receipt to this
    // request.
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

    // The steady clock does not follow changes to the system time. With the default 60,000 ms and
    // 100 ms polls, the loop makes at most about 600 rounds.
    const auto deadline = Clock::now() + timing.timeout;
    for (;;) {
        if (Clock::now() >= deadline) {
            removeBoth();
            return std::unexpected(Failure{
                QStringLiteral("Delivery confirmation timed out; check the conversation before retrying.")});
        }
        QFile receiptFile(receiptPath);
        // A receipt that cannot be opened counts as not there yet, and the round goes on to the
        // checks below.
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
        // Looked at again in each round because the prompt can end during the wait, which would
        // otherwise run on to the timeout.
        if (const auto stillPresent = contextFolderPresent(*appDataDirectory, folder); !stillPresent) {
            removeBoth();
            return std::unexpected(stillPresent.error());
        } else if (!*stillPresent) {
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
