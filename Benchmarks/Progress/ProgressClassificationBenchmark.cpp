// The time to classify one progress step the way the runtime does (examples, family, resolution,
// examples again, output category, resolution) with a trace file of 10,000 and of 100,000 lines. The
// first load cuts the file to its last 600 ids and builds the examples' features; it is reported on its
// own, and the steps after it should cost the same whatever the file held.
#include "Progress/ProgressExamples.h"
#include "Progress/ProgressTraceStore.h"
#include "Support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvane;
using U = ProviderProgressUpdate;

namespace {

// Fills a trace file with synthetic entries, times the first load of the examples, then times
// 3,000 classification steps one by one and prints their mean, median and 95th percentile. The
// label tables and the sample texts feed the trace file, while a separate fixed list supplies the
// updates being classified. Both file sizes take the same path, so their printed lines can be
// compared directly. The file has to be written before the first load.
const char* const families[] = {"message", "status", "workspaceChange", "approvalRequest",
                                "usage",   "error",  "ignore"};
const char* const categories[] = {"message",       "fileChange",      "workInfo",
                                  "userInputText", "userInputChoice", "systemError"};
const char* const kinds[] = {"assistantMessage",   "statusUpdate", "workInfo",
                             "userActionRequired", "usageLimit",   "error"};

// Six forms of text in rotation. The first four carry i itself and so differ on every line, but
// the last two wrap and yield duplicates: the failed command has 20 variants, and the usage limit
// has two, since i = 5, 11 and 17 give 6:05, 12:05 and 6:05 again.
QString sampleText(qsizetype i) {
    switch (i % 6) {
    case 0:
        return QStringLiteral("I updated module %1 and the tests pass now.").arg(i);
    case 1:
        return QStringLiteral("Codex is running make target-%1\n~/work/app").arg(i);
    case 2:
        // The first arg call fills both places marked %1 and the second fills %2: i = 2 gives
        // src/file2.py with +3 / -1.
        return QStringLiteral("src/file%1.py\n+%2 / -1\n\n```diff\n@@ -1 +1 @@\n-old\n+new %1\n```")
            .arg(i)
            .arg(i % 9 + 1);
    case 3:
        return QStringLiteral("Which option should I use for step %1?\n1. Keep\n2. Replace").arg(i);
    case 4:
        return QStringLiteral("Codex command failed (%1): npm test").arg(i % 120 + 1);
    default:
        return QStringLiteral("You've hit your usage limit. Try again at %1:05 PM.").arg(i % 12 + 1);
    }
}

void writeTraceFile(qsizetype count) {
    const auto path = normalizedTraceFilePath();
    QFile file(*path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (qsizetype i = 0; i < count; ++i) {
        ProviderProgressNormalizedTraceEntry entry;
        entry.traceID = QStringLiteral("trace-%1").arg(i);
        entry.sessionID = QStringLiteral("session-%1").arg(i / 50);
        // Fifty lines make a session, numbered from 1: i = 120 becomes sequence 21 of session-2.
        entry.sequence = i % 50 + 1;
        entry.timestamp = QStringLiteral("2026-12-01T10:00:00Z");
        // The kind and the output category rotate with the six text forms, so each form keeps its
        // own pair of labels. Changing the number or order of the cases in sampleText means
        // changing both tables.
        entry.originalKind = QString::fromLatin1(kinds[i % 6]);
        // Seven families against six text forms: the same form meets a different family on each
        // turn, and the pairing repeats after 42 lines.
        entry.trainingFamily = QString::fromLatin1(families[i % 7]);
        entry.outputCategory = QString::fromLatin1(categories[i % 6]);
        entry.text = sampleText(i);
        file.write(*encodeTraceLine(entry));
    }
}

// Six updates of different kinds, so 3,000 steps classify each one 500 times. The counts 2 and 1
// of the file change agree with its diff.
QList<U> observedSteps() {
    return {U{U::StreamingResponse{"Let me look at the failing test first"}},
            U{U::WorkInfo{"Codex is running npm test\n~/work/app"}},
            U{U::StatusUpdate{"Codex is working..."}},
            U{U::Error{"Codex command failed (1): npm test"}},
            U{U::AssistantMessage{"Which branch should I deploy?\n- main\n- staging"}},
            U{U::FileChange{BridgeFileChangeSummary::reported("src/app.js", "src/app.js", 2, 1,
                                                              "@@ -1 +1,2 @@\n-a\n+b\n+c")}}};
}

// One step as the runtime handles it.
void classifyStep(const U& update) {
    auto examples = loadProgressExamples();
    const auto family = ProviderProgressLocalKNNClassifier::classify(update, examples->familyExamples());
    const auto resolved = resolveProgressUpdateWithFamily(update, family);
    // With nothing resolved there is no text to categorise; the step ends here and its shorter
    // time still counts.
    if (!resolved)
        return;
    // The examples are fetched a second time on purpose, as the runtime does, so each full step
    // pays for two loads.
    examples = loadProgressExamples();
    const auto category = classifyProviderOutputCategory(resolved->text(), examples->outputExamples());
    (void)resolveProgressUpdateWithOutputCategory(*resolved, category);
}

void measure(qsizetype traceLines) {
    // Lives until the function returns, so the writing, the first load and all steps share one
    // environment, and the next size starts with another.
    test::IsolatedEnvironment environment;
    writeTraceFile(traceLines);

    QElapsedTimer clock;
    clock.start();
    const auto first = loadProgressExamples();
    const double firstLoadMs = double(clock.nsecsElapsed()) / 1e6;

    const QList<U> steps = observedSteps();
    constexpr int count = 3000;
    std::vector<double> spans;
    spans.reserve(count);
    for (int i = 0; i < count; ++i) {
        clock.restart();
        classifyStep(steps[i % steps.size()]);
        spans.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    // Sorting turns positions into percentiles: of 3,000 spans, index 1500 is the median and 2850
    // the 95th percentile.
    std::sort(spans.begin(), spans.end());
    double total = 0;
    for (double span : spans)
        total += span;
    std::printf("%7lld trace lines: first load %8.1f ms (%lld examples kept); per step mean %7.1f us, "
                "median %7.1f us, p95 %7.1f us\n",
                static_cast<long long>(traceLines), firstLoadMs,
                static_cast<long long>(first->entries().size()), total / count, spans[count / 2],
                spans[count * 95 / 100]);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    measure(10000);
    measure(100000);
    return 0;
}
