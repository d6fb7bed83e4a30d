// Measures the git panel's two heavy views:
//  - the changes outline given a snapshot of 10,000 modified files, applied and painted, then the same
//    snapshot applied again (what the two-second monitor does when nothing changed);
//  - the commit graph of 5,000 commits across 50 branches: the lane layout, one paint of a 600-pixel
//    view of it (what the canvas draws on screen) and one paint of every row (recorded, not rasterised).
//
// Run by hand: QT_QPA_PLATFORM=offscreen build/bin/GitPanelBenchmark
#include "Git/BridgeGitRepositorySnapshot.h"
#include "GitPanel/BridgeGitChangesModel.h"
#include "GitPanel/BridgeGitChangesOutlineView.h"
#include "GitPanel/BridgeGitCommitGraphCanvas.h"
#include "GitPanel/CommitGraphLayout.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPicture>

#include <cstdio>

using namespace corvane;

namespace {

double milliseconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

BridgeGitRepositorySnapshot modifiedFiles(int count) {
    BridgeGitRepositorySnapshot snapshot;
    snapshot.isRepository = true;
    snapshot.root = QStringLiteral("/tmp/large");
    snapshot.branch = QStringLiteral("main");
    for (int i = 0; i < count; ++i) {
        BridgeGitFileChange change;
        change.path = QStringLiteral("Sources/Module%1/File%2.cpp").arg(i / 100).arg(i);
        change.status = QStringLiteral(" M");
        snapshot.changes.append(change);
    }
    return snapshot;
}

// 50 branches of 100 commits side by side, every tenth commit of a branch merging its neighbour, all
// rooted in one initial commit: newest first, children before parents.
QList<BridgeGitCommit> history(int branches, int depth) {
    const auto id = [](int branch, int level) { return QStringLiteral("c%1_%2").arg(branch).arg(level); };
    QList<BridgeGitCommit> commits;
    for (int level = 0; level < depth; ++level)
        for (int branch = 0; branch < branches; ++branch) {
            BridgeGitCommit commit;
            commit.id = id(branch, level);
            if (level + 1 < depth) {
                commit.parentIDs.append(id(branch, level + 1));
                if (level % 10 == 0 && branch + 1 < branches)
                    commit.parentIDs.append(id(branch + 1, level + 1));
            } else {
                commit.parentIDs.append(QStringLiteral("root"));
            }
            commits.append(commit);
        }
    BridgeGitCommit root;
    root.id = QStringLiteral("root");
    commits.append(root);
    return commits;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);

    {
        const BridgeGitRepositorySnapshot snapshot = modifiedFiles(10000);
        BridgeGitChangesOutlineView view({});
        view.resize(360, 800);
        view.show();
        QCoreApplication::processEvents();

        QElapsedTimer timer;
        timer.start();
        view.setSnapshot(snapshot);
        const QImage first = view.grab().toImage();
        const double firstTime = milliseconds(timer);

        qlonglong emitted = 0;
        const auto count = [&emitted] { ++emitted; };
        QObject::connect(view.changesModel(), &QAbstractItemModel::dataChanged, count);
        QObject::connect(view.changesModel(), &QAbstractItemModel::rowsInserted, count);
        QObject::connect(view.changesModel(), &QAbstractItemModel::rowsRemoved, count);
        QObject::connect(view.changesModel(), &QAbstractItemModel::modelReset, count);
        // What the first pass left queued (layout, repaints) is not the second pass's cost.
        QCoreApplication::processEvents();
        timer.restart();
        view.setSnapshot(snapshot);
        QCoreApplication::processEvents();
        const double againTime = milliseconds(timer);
        std::printf("changes outline, 10,000 modified files: applied and painted %.1f ms; the same snapshot "
                    "again %.1f ms (%lld model signals)\n",
                    firstTime, againTime, emitted);
    }

    {
        const QList<BridgeGitCommit> commits = history(50, 100);
        QElapsedTimer timer;
        timer.start();
        const auto rows = layoutCommitGraph(commits);
        const double width = commitGraphWidth(rows);
        const double layoutTime = milliseconds(timer);

        QImage screen(int(width), 600, QImage::Format_ARGB32_Premultiplied);
        screen.fill(Qt::transparent);
        QWidget themeSource;
        timer.restart();
        {
            QPainter painter(&screen);
            const auto [first, last] = BridgeGitCommitGraphCanvas::rowsTouching(0, 600, int(rows.size()));
            BridgeGitCommitGraphCanvas::render(painter, rows, first, last, std::nullopt, &themeSource);
        }
        const double screenTime = milliseconds(timer);

        QPicture picture;
        timer.restart();
        {
            QPainter painter(&picture);
            BridgeGitCommitGraphCanvas::render(painter, rows, 0, int(rows.size()) - 1, std::nullopt,
                                               &themeSource);
        }
        const double allTime = milliseconds(timer);
        std::printf("commit graph, %lld commits across 50 branches (width %.0f): layout %.1f ms; paint of a "
                    "600-pixel view %.1f ms; paint of every row %.1f ms\n",
                    qlonglong(rows.size()), width, layoutTime, screenTime, allTime);
    }
    return 0;
}
