#include "Update/CorvaneUpdateController.h"

#include "Commands/BuildStamp.h"
#include "Platform/AppPaths.h"
#include "Platform/OwnedSignalWait.h"
#include "Process/BackgroundCall.h"
#include "Process/ChildProcess.h"
#include "Runtime/Base/AppUpdateService.h"
#include "Update/ArchiveUnpacker.h"
#include "Update/ArchiveVerification.h"
#include "Update/BuildComparison.h"
#include "Update/DownloadProgress.h"
#include "Update/InstallJournal.h"
#include "Update/InstalledLayout.h"
#include "Update/InstallerScript.h"
#include "Update/ReleaseStamp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocale>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTimer>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

Q_LOGGING_CATEGORY(lcUpdate, "update")

namespace {

constexpr int manifestTimeoutMs = 30'000;
// Without data for this long the download gives up.
constexpr int downloadTimeoutMs = 60'000;
// The most a download may bring when the manifest names no size (or a larger one): many times a
// release, and still far from filling a disk.
constexpr qint64 maxArchiveBytes = 512LL * 1024 * 1024;
// The unpacked stream may hold this many times the archive's bytes, and at least the floor below (tar's
// headers and padding alone make a small archive grow far more than its content does). The release's
// programs, line tables included, compress to about a sixth; a stream past this bound is not a release,
// and it stops before it fills the work folder's disk.
constexpr qint64 maxExpansion = 20;
constexpr qint64 minExpandedBound = 16LL * 1024 * 1024;

const QString archiveName = QStringLiteral("Corvane.tar.gz");
const QString programInArchive = QStringLiteral("bin/Corvane");

// What an install or a check says when its controller went in the middle (the program is ending).
QString stoppedText() {
    return QStringLiteral("The update was stopped.");
}

std::optional<int> httpStatusOf(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

QString sizeText(qint64 bytes) {
    // Decimal units, as the download's progress counts them.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

// Every byte, or why not. QFile reports a short write (a full disk) without an error of its own, so
// the rest is written again until the system says what stopped it.
std::optional<QString> writeAll(QFile& file, const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        errno = 0;
        const qint64 wrote = file.write(bytes.constData() + done, bytes.size() - done);
        if (wrote <= 0) {
            if (file.error() != QFileDevice::NoError)
                return file.errorString();
            return QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
        }
        done += wrote;
    }
    return std::nullopt;
}

QString unpackFailureText(const ArchiveUnpackFailure& failure, qint64 limit) {
    using Kind = CorvaneUpdateError::Kind;
    using Reason = ArchiveUnpackFailure::Reason;
    switch (failure.reason) {
    case Reason::outsideFolder:
        return CorvaneUpdateError::of(Kind::unsafeArchive, failure.detail).description();
    case Reason::device:
        return CorvaneUpdateError::of(Kind::archiveDevice, failure.detail).description();
    case Reason::fifo:
        return CorvaneUpdateError::of(Kind::archiveFifo, failure.detail).description();
    case Reason::hardLinkTarget:
        return CorvaneUpdateError::of(Kind::archiveHardLink, failure.detail).description();
    case Reason::unsupportedKind: {
        const char flag = failure.typeFlag;
        const QString type = flag > ' ' && flag < 0x7f
                                 ? QString(QLatin1Char(flag))
                                 : QStringLiteral("0x%1").arg(uchar(flag), 2, 16, QLatin1Char('0'));
        return CorvaneUpdateError::of(Kind::archiveMemberKind, type, failure.detail).description();
    }
    case Reason::tooLarge:
        return CorvaneUpdateError::of(Kind::archiveTooLarge, sizeText(limit)).description();
    case Reason::unreadable:
        break;
    }
    return CorvaneUpdateError::of(Kind::processFailed, QStringLiteral("tar")).description() +
           QLatin1Char(' ') + failure.detail;
}

} // namespace

QUrl CorvaneUpdateController::defaultManifestURL() {
    return QUrl(QStringLiteral("https://corvane.app/downloads/update.json"));
}

QByteArray CorvaneUpdateController::releasePublicKey() {
    return QByteArrayLiteral("-----BEGIN PUBLIC KEY-----\n"
                             "MCowBQYDK2VwAyEA86Lkfj1kwwnI8R8p7Wpch8Ajb46uzPr12FVXi0dDjjE=\n"
                             "-----END PUBLIC KEY-----\n");
}

CorvaneUpdateController::CorvaneUpdateController(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_network(new QNetworkAccessManager(this)) {
    // Answers are never taken from a cache: each check reaches the server.
    m_network->setCache(nullptr);
}

CorvaneUpdateController::~CorvaneUpdateController() = default;

QString CorvaneUpdateController::currentVersion() const {
    return m_options.currentVersion.value_or(QCoreApplication::applicationVersion());
}

QString CorvaneUpdateController::currentBuild() const {
    return m_options.currentBuild.value_or(buildNumber());
}

void CorvaneUpdateController::setStatus(CorvaneUpdateStatus status) {
    if (status == m_status)
        return;
    m_status = std::move(status);
    emit statusChanged();
}

bool CorvaneUpdateController::isAllowedAddress(const QUrl& url) const {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return m_options.allowsLoopbackHttp && url.scheme() == QLatin1String("http") &&
           QHostAddress(url.host()).isLoopback();
}

void CorvaneUpdateController::recordFetch(const CorvaneUpdateManifest& manifest) {
    m_latestManifest = manifest;
    m_lastCheckError.reset();
    m_lastCheckedAt = QDateTime::currentDateTime();
    emit latestChanged();
}

void CorvaneUpdateController::recordFailure(const QString& description) {
    m_lastCheckError = description;
    emit latestChanged();
}

QCoro::Task<std::expected<CorvaneUpdateManifest, QString>> CorvaneUpdateController::fetchManifest() {
    if (!isAllowedAddress(m_options.manifestURL))
        co_return std::unexpected(
            CorvaneUpdateError::of(CorvaneUpdateError::Kind::insecureURL).description());
    QNetworkRequest request(m_options.manifestURL);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    request.setTransferTimeout(manifestTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // The reply goes with the network manager, and the manager with this controller: the wait ends then.
    const QPointer<QNetworkReply> reply = m_network->get(request);
    const auto dispose = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    co_await finishUnlessGone(reply.data());
    if (!reply)
        co_return std::unexpected(stoppedText());
    if (const auto status = httpStatusOf(*reply); status && !isSuccess(*status))
        co_return std::unexpected(CorvaneUpdateError::http(*status).description());
    if (reply->error() != QNetworkReply::NoError)
        co_return std::unexpected(reply->errorString());
    co_return CorvaneUpdateManifest::decode(reply->readAll());
}

std::expected<CorvaneUpdateCandidate, CorvaneUpdateError>
CorvaneUpdateController::makeCandidate(const CorvaneUpdateManifest& manifest) const {
    const QUrl relative(manifest.url, QUrl::StrictMode);
    if (manifest.url.trimmed().isEmpty() || !relative.isValid())
        return std::unexpected(CorvaneUpdateError::of(CorvaneUpdateError::Kind::invalidDownloadURL));
    const QUrl resolved = m_options.manifestURL.resolved(relative);
    if (!resolved.isValid())
        return std::unexpected(CorvaneUpdateError::of(CorvaneUpdateError::Kind::invalidDownloadURL));
    // The archive comes from where the manifest came from, over the same kind of connection.
    if (!isAllowedAddress(resolved) || resolved.scheme() != m_options.manifestURL.scheme() ||
        resolved.host().compare(m_options.manifestURL.host(), Qt::CaseInsensitive) != 0 ||
        resolved.port(-1) != m_options.manifestURL.port(-1))
        return std::unexpected(CorvaneUpdateError::of(CorvaneUpdateError::Kind::insecureURL));
    return CorvaneUpdateCandidate{manifest, resolved};
}

QCoro::Task<void> CorvaneUpdateController::checkForUpdates() {
    if (m_installRunning) {
        // The install's status stays; only what the server says now is recorded.
        co_await refreshLatestManifest();
        co_return;
    }
    // The program may be quitting while the manifest is on its way.
    QPointer<CorvaneUpdateController> self(this);
    setStatus({CorvaneUpdateStatus::Checking{}});
    const auto manifest = co_await fetchManifest();
    if (!self || m_installRunning)
        co_return; // an install began while this check waited; its status wins
    if (!manifest) {
        recordFailure(manifest.error());
        setStatus({CorvaneUpdateStatus::Failed{manifest.error()}});
        co_return;
    }
    recordFetch(*manifest);
    if (isUpdateNewer(*manifest, currentBuild(), currentVersion())) {
        const auto candidate = makeCandidate(*manifest);
        if (!candidate) {
            recordFailure(candidate.error().description());
            setStatus({CorvaneUpdateStatus::Failed{candidate.error().description()}});
            co_return;
        }
        m_lastAvailableCandidate = *candidate;
        setStatus({CorvaneUpdateStatus::Available{*candidate}});
        co_return;
    }
    m_lastAvailableCandidate.reset();
    setStatus({CorvaneUpdateStatus::UpToDate{}});
}

QCoro::Task<void> CorvaneUpdateController::refreshLatestManifest() {
    QPointer<CorvaneUpdateController> self(this);
    const auto manifest = co_await fetchManifest();
    if (!self)
        co_return;
    if (manifest)
        recordFetch(*manifest);
    else
        recordFailure(manifest.error());
}

QCoro::Task<void> CorvaneUpdateController::installAvailableUpdate() {
    if (m_installRunning) {
        // Ends with the install, or at once when this controller goes: the wait holds the slot, not a copy.
        co_await m_installEnded;
        co_return;
    }
    const auto* available = m_status.as<CorvaneUpdateStatus::Available>();
    if (!available)
        co_return;
    const CorvaneUpdateCandidate candidate = available->candidate;
    m_installRunning = true;
    m_lastAvailableCandidate = candidate;
    m_lastWorkFolder.clear();
    setStatus({CorvaneUpdateStatus::Downloading{
        candidate, CorvaneUpdateDownloadProgress{0, expectedByteCount(candidate.manifest)}}});

    const auto finish = [this](std::optional<QString> failure) {
        m_installRunning = false;
        if (failure) {
            qCWarning(lcUpdate).noquote() << "Update failed:" << *failure;
            // What a failed attempt brought (a partial download, an unpacked tree) would only take the
            // space the next attempt needs; a retry downloads again anyway.
            if (!m_lastWorkFolder.isEmpty() && !QDir(m_lastWorkFolder).removeRecursively())
                qCWarning(lcUpdate).noquote()
                    << "The update's work folder could not be removed:" << m_lastWorkFolder;
            setStatus({CorvaneUpdateStatus::Failed{*failure}});
        }
    };
    // Those who joined this install hear that it ended, last of all: one of them may take this controller
    // with it. The slot is moved out first, so nothing of this object is touched once they resume.
    const auto releaseJoiners = [this] { std::exchange(m_installEnded, {}).fulfil(true); };

    // The download and the checks take a while; the program may be quitting when they end, and then
    // nothing of this controller is touched again (a gone controller also launches no installer).
    QPointer<CorvaneUpdateController> self(this);
    const auto prepared = co_await prepareUpdate(candidate);
    if (!self)
        co_return;
    if (!prepared) {
        finish(prepared.error());
        releaseJoiners();
        co_return;
    }
    if (m_options.mayEnd) {
        // The questions spin an event loop, in which the program may end and take this object along.
        QPointer<CorvaneUpdateController> self(this);
        const bool agreed = m_options.mayEnd();
        if (!self)
            co_return;
        if (!agreed) {
            qCInfo(lcUpdate) << "Update install declined before the hand-over";
            if (!QDir(m_lastWorkFolder).removeRecursively())
                qCWarning(lcUpdate).noquote()
                    << "The update's work folder could not be removed:" << m_lastWorkFolder;
            m_lastWorkFolder.clear();
            setStatus({CorvaneUpdateStatus::Available{candidate}});
            finish(std::nullopt);
            emit installDeclined();
            if (self)
                releaseJoiners();
            co_return;
        }
    }
    setStatus({CorvaneUpdateStatus::Installing{candidate}});
    if (auto launched = launchInstaller(*prepared, m_signature); !launched) {
        finish(launched.error());
        releaseJoiners();
        co_return;
    }
    finish(std::nullopt);
    terminateForRelaunch();
    if (self)
        releaseJoiners();
}

QCoro::Task<void> CorvaneUpdateController::retryUpdate() {
    if (m_installRunning)
        co_return;
    if (m_lastAvailableCandidate) {
        setStatus({CorvaneUpdateStatus::Available{*m_lastAvailableCandidate}});
        co_await installAvailableUpdate();
        co_return;
    }
    co_await checkForUpdates();
}

QCoro::Task<std::expected<QString, QString>>
CorvaneUpdateController::prepareUpdate(const CorvaneUpdateCandidate& candidate) {
    using Kind = CorvaneUpdateError::Kind;
    // Refused before anything is downloaded: there is nothing an update could replace.
    const auto layout =
        InstalledLayout::of(m_options.executablePath.value_or(QCoreApplication::applicationFilePath()));
    if (!layout)
        co_return std::unexpected(layout.error().description());

    QString root = m_options.workRoot;
    if (root.isEmpty()) {
        const auto temporary = privateTemporaryDirectory();
        if (!temporary)
            co_return std::unexpected(temporary.error());
        root = *temporary;
    }
    const QString work = QDir(root).filePath(QStringLiteral("CorvaneUpdate-") +
                                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (!QDir().mkpath(work) || ::chmod(QFile::encodeName(work).constData(), 0700) != 0)
        co_return std::unexpected(QStringLiteral("The folder %1 could not be created.").arg(work));
    m_lastWorkFolder = work;

    // Each step below checks that the controller still lives before it touches it.
    QPointer<CorvaneUpdateController> self(this);
    const QString gone = stoppedText();
    const QString archive = QDir(work).filePath(archiveName);
    if (auto downloaded = co_await downloadArchive(candidate, archive); !downloaded)
        co_return std::unexpected(downloaded.error());
    if (!self)
        co_return std::unexpected(gone);

    setStatus({CorvaneUpdateStatus::Preparing{candidate}});
    // Each background task is made in a statement of its own: GCC 12 mishandles a capturing lambda
    // that is a temporary of a co_await expression.
    auto hashing = runInBackground([archive] { return sha256HexOfFile(archive); });
    const auto digest = co_await std::move(hashing);
    if (!self)
        co_return std::unexpected(gone);
    if (!digest)
        co_return std::unexpected(digest.error());
    if (digest->compare(candidate.manifest.sha256, Qt::CaseInsensitive) != 0)
        co_return std::unexpected(CorvaneUpdateError::of(Kind::checksumMismatch).description());

    const auto signature = QByteArray::fromBase64Encoding(
        candidate.manifest.signature.value_or(QString()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!signature || signature.decoded.isEmpty())
        co_return std::unexpected(CorvaneUpdateError::of(Kind::signatureInvalid).description());
    const QByteArray key = m_options.publicKeyPem;
    const QByteArray signatureBytes = signature.decoded;
    auto verifying = runInBackground(
        [archive, signatureBytes, key] { return verifyEd25519File(archive, signatureBytes, key); });
    const bool signedByRelease = co_await std::move(verifying);
    if (!self)
        co_return std::unexpected(gone);
    if (!signedByRelease)
        co_return std::unexpected(CorvaneUpdateError::of(Kind::signatureInvalid).description());
    m_signature = signatureBytes;

    const QString expanded = QDir(work).filePath(QStringLiteral("expanded"));
    if (!QDir().mkpath(expanded))
        co_return std::unexpected(QStringLiteral("The folder %1 could not be created.").arg(expanded));
    const qint64 maxExpanded = std::max(QFileInfo(archive).size() * maxExpansion, minExpandedBound);
    auto unpacking = runInBackground([archive, expanded, maxExpanded] {
        return unpackTarGz(archive, expanded, ArchiveUnpackLimits{maxExpanded});
    });
    const auto unpacked = co_await std::move(unpacking);
    if (!self)
        co_return std::unexpected(gone);
    if (!unpacked)
        co_return std::unexpected(unpackFailureText(unpacked.error(), maxExpanded));
    const QFileInfo program(QDir(expanded).filePath(programInArchive));
    if (!program.isFile() || program.isSymLink())
        co_return std::unexpected(CorvaneUpdateError::of(Kind::missingAppBundle).description());
    const auto stamp = ReleaseStamp::read(expanded);
    if (!stamp)
        co_return std::unexpected(stamp.error().description());
    if (const auto mismatch = stamp->mismatch(candidate.manifest))
        co_return std::unexpected(mismatch->description());
    co_return expanded;
}

QCoro::Task<std::expected<void, QString>>
CorvaneUpdateController::downloadArchive(const CorvaneUpdateCandidate& candidate,
                                         const QString& destination) {
    // Unbuffered, so a failing write is seen at the write that failed, with the system's reason.
    auto file = std::make_shared<QFile>(destination);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        co_return std::unexpected(CorvaneUpdateError::of(CorvaneUpdateError::Kind::downloadNotWritten,
                                                         destination, file->errorString())
                                      .description());
    const std::optional<qint64> expected = expectedByteCount(candidate.manifest);
    const qint64 limit = std::min(expected.value_or(maxArchiveBytes), maxArchiveBytes);
    QNetworkRequest request(candidate.downloadURL);
    request.setTransferTimeout(downloadTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // As the manifest's: the download ends with this controller too.
    const QPointer<QNetworkReply> reply = m_network->get(request);
    const auto dispose = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    QNetworkReply* raw = reply.data();
    // The first reason the download stopped; the reply's own error after an abort says only "canceled".
    auto failure = std::make_shared<std::optional<QString>>();
    auto received = std::make_shared<qint64>(0);
    const auto stop = [raw, failure](QString why) {
        if (*failure)
            return;
        *failure = std::move(why);
        raw->abort();
    };
    const QString tooLarge =
        CorvaneUpdateError::of(CorvaneUpdateError::Kind::downloadTooLarge, sizeText(limit)).description();
    const auto take = [file, failure, received, limit, stop, tooLarge, destination](const QByteArray& chunk) {
        if (*failure || chunk.isEmpty())
            return;
        if (chunk.size() > limit - *received) {
            stop(tooLarge);
            return;
        }
        *received += chunk.size();
        if (const auto unwritten = writeAll(*file, chunk))
            stop(CorvaneUpdateError::of(CorvaneUpdateError::Kind::downloadNotWritten, destination, *unwritten)
                     .description());
    };
    connect(raw, &QIODevice::readyRead, this, [raw, take] { take(raw->readAll()); });
    connect(
        raw, &QNetworkReply::downloadProgress, this,
        [this, raw, candidate, expected, limit, stop, tooLarge](qint64 got, qint64 total) {
            // A length announced past the limit stops the download before its bytes arrive.
            if (total > limit) {
                stop(tooLarge);
                return;
            }
            // Reports after the end, or after the status moved on, change nothing.
            if (raw->isFinished() || !m_status.is<CorvaneUpdateStatus::Downloading>())
                return;
            setStatus({CorvaneUpdateStatus::Downloading{candidate, downloadProgress(got, total, expected)}});
        });
    co_await finishUnlessGone(raw);
    if (!reply)
        co_return std::unexpected(stoppedText());
    if (!*failure)
        take(raw->readAll());
    file->close();
    if (*failure)
        co_return std::unexpected(**failure);
    if (file->error() != QFileDevice::NoError)
        co_return std::unexpected(CorvaneUpdateError::of(CorvaneUpdateError::Kind::downloadNotWritten,
                                                         destination, file->errorString())
                                      .description());
    if (const auto status = httpStatusOf(*raw); status && !isSuccess(*status))
        co_return std::unexpected(CorvaneUpdateError::http(*status).description());
    if (raw->error() != QNetworkReply::NoError)
        co_return std::unexpected(raw->errorString());
    co_return {};
}

std::expected<void, QString> CorvaneUpdateController::launchInstaller(const QString& replacement,
                                                                      const QByteArray& signature) {
    const auto layout =
        InstalledLayout::of(m_options.executablePath.value_or(QCoreApplication::applicationFilePath()));
    if (!layout)
        return std::unexpected(layout.error().description());
    // The installer keeps its journal (the staged files and the backup) in the prefix itself.
    for (const QString& folder : {layout->prefix, layout->prefix + QStringLiteral("/bin")})
        if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
            return std::unexpected(
                CorvaneUpdateError::of(CorvaneUpdateError::Kind::installLocationNotWritable).description());

    const QDir work = QFileInfo(replacement).absoluteDir();
    const auto writeFile = [](const QString& path, const QByteArray& bytes,
                              QFileDevice::Permissions permissions) -> std::expected<void, QString> {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            return std::unexpected(file.errorString());
        if (!QFile::setPermissions(path, permissions))
            return std::unexpected(QStringLiteral("The permissions of %1 could not be set.").arg(path));
        return {};
    };
    const QString script = work.filePath(QStringLiteral("install-corvane-update.sh"));
    const QString signatureFile = work.filePath(archiveName + QStringLiteral(".sig"));
    const QString keyFile = work.filePath(QStringLiteral("release-key.pem"));
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (auto written = writeFile(script, updateInstallerScript().toUtf8(),
                                 owner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                     QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
        !written)
        return written;
    if (auto written = writeFile(signatureFile, signature, owner); !written)
        return written;
    if (auto written = writeFile(keyFile, m_options.publicKeyPem, owner); !written)
        return written;

    const qint64 pid = m_options.processID.value_or(QCoreApplication::applicationPid());
    QStringList arguments{script,
                          layout->prefix,
                          replacement,
                          QString::number(pid),
                          work.filePath(QStringLiteral("install.log")),
                          work.filePath(archiveName),
                          signatureFile,
                          keyFile,
                          layout->program,
                          InstallJournal::folderIn(layout->prefix)};
    // A session of its own, so the end of this program's session does not take the installer along.
    if (!startDetachedChild(QStringLiteral("/bin/sh"), arguments, work.absolutePath()))
        return std::unexpected(QStringLiteral("The update installer could not be started."));
    qCInfo(lcUpdate).noquote() << "Update installer started; log:"
                               << work.filePath(QStringLiteral("install.log"));
    return {};
}

void CorvaneUpdateController::terminateForRelaunch() {
    if (m_options.terminate) {
        m_options.terminate();
        return;
    }
    QCoreApplication::quit();
    // A window that holds the quit up must not keep the installer waiting.
    QTimer::singleShot(1000, [] { ::_exit(0); });
}

} // namespace corvane
