#pragma once

#include "Platform/OneShot.h"
#include "Update/UpdateError.h"
#include "Update/UpdateStatus.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace corvane {

struct CorvaneAppUpdateService;
struct CorvaneAppUpdateCheckResult;

// The program's self-update: fetches the manifest of the newest published build, compares it with the
// running build, and installs an offered build (download, digest, signature, unpack, hand-over to the
// installer script, quit). State is read and written on the main thread; the views draw from the
// signals. The application owns one and hands it to every window.
class CorvaneUpdateController : public QObject {
    Q_OBJECT
public:
    struct Options {
        QUrl manifestURL = defaultManifestURL();
        // The release key (PEM); archives signed with anything else are refused.
        QByteArray publicKeyPem = releasePublicKey();
        // Tests serve manifests and archives over plain http on 127.0.0.1; nothing else may.
        bool allowsLoopbackHttp = false;
        // Empty means the program's own values.
        std::optional<QString> currentVersion{};
        std::optional<QString> currentBuild{};
        std::optional<QString> executablePath{};
        std::optional<qint64> processID{};
        // Where the work folders go; empty means the private temporary folder.
        QString workRoot{};
        // Asked once the update is ready to hand over, before the installer starts: false (the user kept
        // what an end would lose) leaves the program running and the update available, installing nothing.
        // None hands over without asking.
        std::function<bool()> mayEnd{};
        // Ends the program after the hand-over; by default a quit with a hard exit one second later.
        std::function<void()> terminate{};
    };

    static QUrl defaultManifestURL();
    static QByteArray releasePublicKey();

    explicit CorvaneUpdateController(Options options, QObject* parent = nullptr);
    ~CorvaneUpdateController() override;

    const CorvaneUpdateStatus& status() const { return m_status; }
    std::optional<QDateTime> lastCheckedAt() const { return m_lastCheckedAt; }
    const std::optional<CorvaneUpdateManifest>& latestManifest() const { return m_latestManifest; }
    const std::optional<QString>& lastCheckError() const { return m_lastCheckError; }
    const std::optional<CorvaneUpdateCandidate>& lastAvailableCandidate() const {
        return m_lastAvailableCandidate;
    }
    // The running version ("" when the program has none) and its ten-digit build stamp.
    QString currentVersion() const;
    QString currentBuild() const;
    bool isInstalling() const { return m_installRunning; }
    // The work folder of the latest install, kept after a failure.
    QString lastWorkFolder() const { return m_lastWorkFolder; }

    // Never fails to its caller: every outcome lands in the state. During an install a check only
    // refreshes the latest manifest and leaves the install's status alone.
    QCoro::Task<void> checkForUpdates();
    // Refreshes the latest manifest, its time and error, never the status.
    QCoro::Task<void> refreshLatestManifest();
    // Does nothing unless an update is available; a request while an install runs waits for that one.
    // Declined at `mayEnd`, the status goes back to available and `installDeclined` follows.
    QCoro::Task<void> installAvailableUpdate();
    // The remembered candidate again, in a new work folder; without one, a check.
    QCoro::Task<void> retryUpdate();

    QCoro::Task<std::expected<CorvaneUpdateManifest, QString>> fetchManifest();
    std::expected<CorvaneUpdateCandidate, CorvaneUpdateError>
    makeCandidate(const CorvaneUpdateManifest& manifest) const;

    // The chat's way in, holding this controller weakly.
    CorvaneAppUpdateService makeAppUpdateService();
    CorvaneAppUpdateCheckResult appUpdateCheckResult() const;

signals:
    void statusChanged();
    // latestManifest, lastCheckedAt or lastCheckError changed.
    void latestChanged();
    void installDeclined();

private:
    void setStatus(CorvaneUpdateStatus status);
    bool isAllowedAddress(const QUrl& url) const;
    void recordFetch(const CorvaneUpdateManifest& manifest);
    void recordFailure(const QString& description);
    QCoro::Task<std::expected<QString, QString>> prepareUpdate(const CorvaneUpdateCandidate& candidate);
    QCoro::Task<std::expected<void, QString>> downloadArchive(const CorvaneUpdateCandidate& candidate,
                                                              const QString& destination);
    std::expected<void, QString> launchInstaller(const QString& replacement, const QByteArray& signature);
    void terminateForRelaunch();

    Options m_options;
    QNetworkAccessManager* m_network;
    CorvaneUpdateStatus m_status;
    std::optional<QDateTime> m_lastCheckedAt;
    std::optional<CorvaneUpdateManifest> m_latestManifest;
    std::optional<QString> m_lastCheckError;
    std::optional<CorvaneUpdateCandidate> m_lastAvailableCandidate;
    bool m_installRunning = false;
    // What a request made while an install runs waits for; it goes with this controller, which ends the
    // wait of anyone still waiting.
    OneShot<bool> m_installEnded;
    QString m_lastWorkFolder;
    QByteArray m_signature;
};

} // namespace corvane
