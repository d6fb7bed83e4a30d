// The git tab given a snapshot of 10,000 modified files through the inspector's model: applied and
// painted, then the same reading again (what the two-second monitor hands over when nothing changed),
// which the tab must pass on to no view.
//
// Run by hand: QT_QPA_PLATFORM=offscreen build/bin/GitTabBenchmark
#include "Git/BridgeGitRepositorySnapshot.h"
#include "GitPanel/BridgeGitChangesModel.h"
#include "GitPanel/BridgeGitChangesOutlineView.h"
#include "Inspector/BridgeInspectorModel.h"
#include "Inspector/InspectorClock.h"
#include "Inspector/InspectorDesktopServices.h"
#include "Inspector/InspectorGitTab.h"
#include "Inspector/InspectorGitWorker.h"
#include "Inspector/TerminalLaunchRequestList.h"
#include "Platform/InMemorySettingsStore.h"
#include "Terminal/BridgeTerminalController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>

using namespace corvane;

namespace {

// Pushes one synthetic snapshot through the inspector's model twice and times each push with the
// git tab attached to it. The first timing ends once the tab has been grabbed as an image, the
// second once the pending events have been processed. Counters are connected to the outline's item
// model between the two, so the second time is printed beside the number of signals that model
// sent.
double milliseconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Puts a hundred files in each module folder: i = 250 gives Sources/Module2/File250.cpp, and
// 10,000 files fill 100 folders.
BridgeGitRepositorySnapshot modifiedFiles(const QString& root, int count) {
    BridgeGitRepositorySnapshot snapshot;
    snapshot.isRepository = true;
    snapshot.root = root;
    snapshot.workTreeRoot = root;
    snapshot.branch = QStringLiteral("main");
    snapshot.lastUpdated = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        BridgeGitFileChange change;
        change.path = QStringLiteral("Sources/Module%1/File%2.cpp").arg(i / 100).arg(i);
        change.status = QStringLiteral(" M");
        snapshot.changes.append(change);
    }
    return snapshot;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir folder;
    InMemorySettingsStore settings;
    BridgeTerminalController terminal;
    TerminalLaunchRequestList launchRequests;
    InspectorGitWorker worker;
    SystemInspectorClock clock;
    SystemInspectorDesktopServices desktop;
    RemoteProject project;
    project.id = QUuid::createUuid();
    project.name = QStringLiteral("large");
    project.path = folder.path();
    // Declared after the objects it is given and before the tab, so it is destroyed after the tab
    // and before them. The callback answers no to every confirmation, so no question can hold up
    // the run.
    BridgeInspectorModel model(project, {settings, terminal, launchRequests, worker, clock, desktop,
                                         [](const InspectorConfirmation&) { return false; }});
    InspectorGitTab tab(model);
    tab.resize(360, 900);
    // Showing the tab and processing its events here keeps the cost of the first show out of the
    // first timing.
    tab.show();
    QCoreApplication::processEvents();

    BridgeGitRepositorySnapshot snapshot = modifiedFiles(folder.path(), 10000);
    QElapsedTimer timer;
    timer.start();
    model.applySnapshot(snapshot, BridgeInspectorModel::GitRefreshReason::monitor);
    // The grab renders the widget at once, so painting falls inside the timing without waiting for
    // the event loop.
    const QImage first = tab.grab().toImage();
    const double firstTime = milliseconds(timer);

    qlonglong emitted = 0;
    const auto count = [&emitted] { ++emitted; };
    QAbstractItemModel* rows = tab.changesOutline()->changesModel();
    QObject::connect(rows, &QAbstractItemModel::dataChanged, count);
    QObject::connect(rows, &QAbstractItemModel::rowsInserted, count);
    QObject::connect(rows, &QAbstractItemModel::rowsRemoved, count);
    QObject::connect(rows, &QAbstractItemModel::modelReset, count);
    // Work still queued from the first pass is delivered before the timer restarts, or it would be
    // charged to the second.
    QCoreApplication::processEvents();
    // Only the time of the reading moves on; the file list stays the same.
    snapshot.lastUpdated = snapshot.lastUpdated.addSecs(2);
    timer.restart();
    model.applySnapshot(snapshot, BridgeInspectorModel::GitRefreshReason::monitor);
    QCoreApplication::processEvents();
    const double againTime = milliseconds(timer);
    std::printf("git tab, 10,000 modified files through the model: applied and painted %.1f ms; the same "
                "reading again %.1f ms (%lld model signals)\n",
                firstTime, againTime, emitted);
    return first.isNull() ? 1 : 0;
}
