// Measures the project-memory paths every prompt and progress event takes (load, save, the prompt's
// instructions, one transcript update, a run of progress sections) and search and export. Prints one
// line per figure.
// Usage: ProjectMemoryBenchmark [progress events, default 500]
#include "Projects/ProjectMemoryExport.h"
#include "Projects/ProjectMemoryInstructions.h"
#include "Projects/ProjectMemorySearch.h"
#include "Projects/ProjectMemoryStore.h"
#include "Projects/RecentConversation.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace corvane;
using namespace corvane::ProjectMemoryStore;

namespace {

// Seeds projects of 100, 1,000 and 5,000 records under a temporary data folder, times each
// operation several times and prints a row of medians per operation with a column per size. A
// second part records a long run of progress sections in a project of its own and prints the
// total, the spread and the database size. Operations on one size share a project, so each is
// measured on the state left by those before it, and moving one changes what it measures. The
// first failed operation ends the process.
Document makeDocument(int count) {
    Document document;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        Record record;
        record.id = newRecordId();
        // The remainders spread records over areas and topics while i keeps every path unique: i =
        // 200 gives area13/topic99/fact200.
        record.path = QStringLiteral("area%1/topic%2/fact%3").arg(i % 17).arg(i % 101).arg(i);
        record.content =
            QStringLiteral("Decision: use the sqlite store for record %1. Reason: it survives restarts, "
                           "keeps one active record per path and is shared by every process.")
                .arg(i);
        record.tags = QStringList{QStringLiteral("tag%1").arg(i % 13), QStringLiteral("memory")};
        // Each record is one second older than the one before it, so the first is the newest and
        // no two share a time.
        record.createdAt = record.updatedAt = now.addSecs(-i);
        document.records.append(record);
    }
    return document;
}

// Median of `runs` timings of `work`, in milliseconds.
double medianMs(int runs, const std::function<void()>& work) {
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.append(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    // The callers pass 5 or 9 runs, so this is the true middle: index 2 or 4.
    return times.at(times.size() / 2);
}

// Used inside the timed work as well, because a call that fails early would otherwise pass for a
// fast one.
void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch;
    // Has to come before the first store call, so that data kept under XDG_DATA_HOME lands in the
    // scratch folder and is removed with it.
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.path()));

    std::printf("%-34s %10s %10s %10s\n", "operation (median ms)", "100", "1000", "5000");
    // The order must match the table header, since the printing below takes the three medians by
    // position.
    QList<int> sizes{100, 1000, 5000};
    // A QMap iterates by key, so rows print in alphabetical order, not in the order they were
    // measured.
    QMap<QString, QList<double>> rows;
    for (int size : sizes) {
        const QString project = scratch.path() + QStringLiteral("/project-%1").arg(size);
        const Document document = makeDocument(size);
        // Stores the document once untimed, so the timed saves below all write over an existing
        // project.
        require(save(document, project).has_value(), "seed");
        rows["save (whole document)"].append(
            medianMs(5, [&] { require(save(document, project).has_value(), "save"); }));
        rows["load"].append(medianMs(9, [&] { require(load(project).has_value(), "load"); }));
        // Opens the conversation with one untimed prompt, so the timed prompts add to one that
        // already exists.
        require(recordRecentConversationPrompt("start", project, QDateTime::currentDateTimeUtc()).has_value(),
                "prompt");
        require(update(project,
                       [](Document& stored) -> MemoryResult<void> {
                           writeRecord(stored, recentConversationTopicsPath, QStringLiteral("- storage"));
                           return {};
                       })
                    .has_value(),
                "topics");
        rows["transcript prompt"].append(medianMs(9, [&] {
            require(recordRecentConversationPrompt("What changed in the storage layer since yesterday?",
                                                   project, QDateTime::currentDateTimeUtc())
                        .has_value(),
                    "prompt");
        }));
        // This call returns text and not a result that can fail, so success is judged by a phrase
        // the text must contain.
        rows["prompt instructions"].append(medianMs(9, [&] {
            require(promptInstructions(QStringLiteral("corvane"), project).contains("newest first"),
                    "topics");
        }));
        // Both words stand in the content of every seeded record, which makes this a search where
        // the whole project matches.
        rows["search (load + match + render)"].append(medianMs(9, [&] {
            require(search(QStringLiteral("sqlite restarts"), false, {}, false, project,
                           QDateTime::currentDateTimeUtc())
                        .has_value(),
                    "search");
        }));
        // No query text, only a tag carried by every thirteenth record: 8 of 100, 77 of 1,000 and
        // 385 of 5,000.
        rows["search by tag (load + ...)"].append(medianMs(9, [&] {
            require(search(std::nullopt, false, {QStringLiteral("tag3")}, false, project,
                           QDateTime::currentDateTimeUtc())
                        .has_value(),
                    "search");
        }));
        // The path is the same for all nine runs, so every run after the first finds the file
        // already there.
        const QString exported = project + QStringLiteral(".cvmem");
        rows["export file (read + write)"].append(medianMs(
            9, [&] { require(exportToFile(ProjectLocation::of(project), exported).has_value(), "export"); }));
        rows["transcript reply"].append(medianMs(9, [&] {
            require(
                recordRecentConversationResponse("Assistant", QString(1500, QLatin1Char('a')), 4000, project)
                    .has_value(),
                "reply");
        }));
    }
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        std::printf("%-34s %10.2f %10.2f %10.2f\n", qPrintable(it.key()), it.value()[0], it.value()[1],
                    it.value()[2]);

    // A long run: 500 progress sections of 4000 characters in a row, in a project of 1000 records.
    const QString project = scratch.path() + QStringLiteral("/progress");
    // A separate project keeps the conversations recorded above out of the long run.
    require(save(makeDocument(1000), project).has_value(), "seed");
    require(recordRecentConversationPrompt("long task", project, QDateTime::currentDateTimeUtc()).has_value(),
            "prompt");
    const QString section(4000, QLatin1Char('p'));
    QList<double> times;
    QElapsedTimer total;
    total.start();
    const int events = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 500;
    for (int i = 0; i < events; ++i) {
        QElapsedTimer timer;
        timer.start();
        // The appended number makes each section different and takes it past the 4,000 passed as
        // limit: event 12 sends 4,002 characters.
        require(recordRecentConversationResponse(QStringLiteral("Progress"), section + QString::number(i),
                                                 4000, project)
                    .has_value(),
                "progress");
        times.append(timer.nsecsElapsed() / 1e6);
    }
    // Read before the sorting, so the total covers the events alone.
    const double totalMs = total.nsecsElapsed() / 1e6;
    std::sort(times.begin(), times.end());
    const QString file = *databasePath(project);
    // The percentiles are positions in the sorted list: with 500 events, index 250 is the median
    // and 475 the 95th percentile. Sizes count a megabyte as a million bytes.
    std::printf("%d progress sections x 4000 chars (1000 records): total %.0f ms, per event median %.2f ms, "
                "p95 %.2f ms, max %.2f ms, database %.1f MB\n",
                events, totalMs, times.at(events / 2), times.at(events * 95 / 100), times.last(),
                QFileInfo(file).size() / 1e6);
    return 0;
}
