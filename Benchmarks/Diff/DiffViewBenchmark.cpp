// A 10,000-line change with 200 hunks in the diff view: parsing and the first paint, one scroll step,
// and the process's peak memory. Run by hand, offscreen:
//   QT_QPA_PLATFORM=offscreen build/bin/DiffViewBenchmark
#include "Diff/DiffRowParser.h"
#include "Diff/NativeDiffView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

using namespace corvane;

namespace {

// 200 hunks of 50 lines each: 20 context, 15 removed, 15 added.
QString makeDiff() {
    QString diff =
        QStringLiteral("diff --git a/Sources/Big.swift b/Sources/Big.swift\nindex 1111111..2222222 100644\n"
                       "--- a/Sources/Big.swift\n+++ b/Sources/Big.swift\n");
    int oldLine = 1;
    for (int hunk = 0; hunk < 200; ++hunk) {
        // Both sides start at the same number because a hunk adds as many lines as it removes. The
        // 35 is 10 leading, 15 changed and 10 trailing lines.
        diff += QStringLiteral("@@ -%1,35 +%1,35 @@ func block%2()\n").arg(oldLine).arg(hunk);
        for (int i = 0; i < 10; ++i)
            diff += QStringLiteral(" let context%1 = value(%1) // unchanged line of the block\n")
                        .arg(oldLine + i);
        for (int i = 0; i < 15; ++i)
            diff += QStringLiteral("-let removed%1 = compute(%1, factor: 3)\n").arg(oldLine + 10 + i);
        for (int i = 0; i < 15; ++i)
            diff +=
                QStringLiteral("+let added%1 = compute(%1, factor: 4) + adjustment\n").arg(oldLine + 10 + i);
        for (int i = 0; i < 10; ++i)
            diff += QStringLiteral(" let trailing%1 = value(%1)\n").arg(oldLine + 25 + i);
        // Each hunk covers 35 lines, so a step of 60 leaves 25 between them: the first is 1 to 35,
        // the second starts at 61.
        oldLine += 60;
    }
    return diff;
}

// Takes a copy because it sorts. An even count gives the upper middle value: index 25 for 50
// steps. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString diff = makeDiff();
    // Counts 10204 lines: 4 of file header, then 200 hunks of 50 lines plus their @@ line.
    std::printf("diff: %lld lines, %lld hunks\n", static_cast<long long>(diff.count(QLatin1Char('\n'))),
                static_cast<long long>(splitHunkPatches(diff.toUtf8()).size()));

    std::vector<double> firstPaint;
    std::vector<double> scrollStep;
    for (int run = 0; run < 7; ++run) {
        // A new view for each run, so setDiff meets one that holds no diff yet.
        NativeDiffView view;
        view.setHunkActions([](const QString&) {}, [](const QString&) {});
        view.resize(660, 480);
        QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
        QElapsedTimer timer;
        timer.start();
        view.setDiff(diff);
        // render paints into the image before it returns, so the timing needs no event loop.
        view.render(&target);
        firstPaint.push_back(timer.nsecsElapsed() / 1e6);

        std::vector<double> steps;
        for (int step = 0; step < 50; ++step) {
            timer.restart();
            view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            view.render(&target);
            steps.push_back(timer.nsecsElapsed() / 1e6);
        }
        // One figure per run: the result printed below is the median of seven medians.
        scrollStep.push_back(median(steps));
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("parse and first paint: median %.1f ms (aim under 200 ms)\n", median(firstPaint));
    std::printf("one scroll step: median %.2f ms (aim under 16 ms)\n", median(scrollStep));
    // On Linux ru_maxrss is in kilobytes, and it is the peak over all runs together.
    std::printf("peak memory: %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
