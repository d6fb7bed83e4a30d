#pragma once

#include "Inspector/BridgeInspectorModel.h"
#include "Inspector/InspectorClock.h"
#include "Inspector/InspectorDesktopServices.h"
#include "Inspector/InspectorGitWorker.h"
#include "Inspector/TerminalLaunchRequestList.h"
#include "Platform/InMemorySettingsStore.h"
#include "Platform/OneShot.h"
#include "Support/TestEnvironment.h"
#include "Terminal/BridgeTerminalController.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace corvane::test {

// Time that moves only when the test says so.
class ManualInspectorClock final : public InspectorClock {
public:
    QDateTime now() const override { return m_now; }
    QCoro::Task<> sleep(QObject& owner, std::chrono::milliseconds duration) override;
    // Moves time on and wakes every sleeper whose time has come, earliest first.
    void advance(std::chrono::milliseconds duration);

private:
    struct Sleeper {
        QDateTime until;
        OneShot<bool> wake;
    };
    QDateTime m_now = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    std::vector<Sleeper> m_sleepers;
};

class RecordingDesktopServices final : public InspectorDesktopServices {
public:
    void open(const QList<QUrl>& files) override { opened.append(files); }
    void reveal(const QList<QUrl>& files) override { revealed.append(files); }
    void copyText(const QString& text) override { copied.append(text); }
    QList<QUrl> opened;
    QList<QUrl> revealed;
    QStringList copied;
};

// One git run the spy saw.
struct SpyRecord {
    qint64 start = 0;
    qint64 end = 0;
    int status = 0;
    QStringList arguments;
};

// A test with its git behind the spy, a fixed git identity and no configuration of the machine, and the
// collaborators a model needs.
class InspectorTest : public IsolatedTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A repository on main with one commit of `files` (path → content) in a new folder.
    QString makeRepository(const QString& name, const QList<std::pair<QString, QByteArray>>& files);
    static QString git(const QString& directory, const QStringList& arguments);
    // `count` empty commits on top, made in one go.
    static void commitEmpty(const QString& directory, int count);
    static void writeFile(const QString& path, const QByteArray& content);
    RemoteProject project(const QString& path) const;

    BridgeInspectorModel::Services services();
    std::unique_ptr<BridgeInspectorModel> makeModel(const std::optional<RemoteProject>& project);
    // The model has a snapshot of its project and nothing of git runs for it any more.
    void waitForQuiet(BridgeInspectorModel& model);

    QList<SpyRecord> spyRecords() const;
    // The next git call to start sleeps `seconds` first.
    void delayNextGitCall(double seconds);
    // That call has ended: the spy saw a call take `seconds` or more.
    bool delayedGitCallEnded(double seconds) const;

    InMemorySettingsStore settings;
    std::unique_ptr<BridgeTerminalController> terminal;
    TerminalLaunchRequestList launchRequests;
    std::unique_ptr<InspectorGitWorker> worker;
    ManualInspectorClock clock;
    RecordingDesktopServices desktop;
    InspectorConfirmationHandler confirm;
    QString spyLog;
    QString delayToken;
};

} // namespace corvane::test
