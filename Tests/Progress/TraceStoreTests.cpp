/*
 * Exercises the trace file, which holds one JSON object per line, and the example set built from
 * it. Appending adds a line at the end; loading does the upkeep, folding repeated ids, keeping the
 * last 600 entries and rewriting the file when either changed something. The tests write raw
 * bytes, load, then compare both the returned entries and the bytes left on disk. The later ones
 * cover relabelling, links, merging with the seed, reuse of loaded examples, and loaders racing an
 * appender.
 */
#include "Progress/ProgressExamples.h"
#include "Progress/ProgressTraceStore.h"
#include "ProgressTestSupport.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace corvane;
using namespace corvane::test;

namespace {

class TraceStoreTest : public IsolatedTest {
protected:
    // Uses the store's own file name inside the isolated data folder, so the helpers and the
    // loader meet at the same file.
    QString tracePath() const { return QDir(env.dataDirectory()).filePath(normalizedTraceFileName()); }

    void writeTraceFile(const QByteArray& bytes) const {
        QDir().mkpath(env.dataDirectory());
        QFile file(tracePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Both ends are included: lines(1, 3) gives t1, t2 and t3. The bytes come from the store's own
    // encoder, so they can be compared directly with what a rewrite leaves on disk.
    QByteArray lines(qsizetype first, qsizetype last) const {
        QByteArray bytes;
        for (qsizetype i = first; i <= last; ++i)
            bytes +=
                *encodeTraceLine(traceEntry(QStringLiteral("t%1").arg(i), QStringLiteral("text %1").arg(i)));
        return bytes;
    }

    // A file that cannot be opened reads as empty bytes, so a test that cares whether the file
    // exists has to check that separately.
    QByteArray fileBytes() const {
        QFile file(tracePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QStringList ids(const QList<ProviderProgressNormalizedTraceEntry>& entries) {
        QStringList result;
        for (const auto& entry : entries)
            result << entry.traceID;
        return result;
    }
};

} // namespace

TEST_F(TraceStoreTest, AFileOverTheCapacityKeepsItsLastSixHundredInOrder) {
    // One line too many: 601 lines against a capacity of 600, so only t1 goes and t2 becomes the
    // first. The cut must also reach the disk, which the byte comparison below checks.
    writeTraceFile(lines(1, 601));
    const auto loaded = loadNormalizedTraceEntries();
    ASSERT_EQ(loaded.size(), 600);
    EXPECT_EQ(loaded.first().traceID, "t2");
    EXPECT_EQ(loaded.last().traceID, "t601");
    EXPECT_EQ(fileBytes(), lines(2, 601));
    EXPECT_EQ(unixMode(tracePath()), 0600);
}

TEST_F(TraceStoreTest, AFileAtTheCapacityIsNeitherCutNorRewritten) {
    writeTraceFile(lines(1, 600));
    // Dating the file an hour back makes a rewrite visible even where file times are coarse.
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    {
        QFile file(tracePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // The time is read back instead of comparing with the requested value, since the file system
    // may store it with less precision.
    const auto modified = QFileInfo(tracePath()).fileTime(QFileDevice::FileModificationTime);
    EXPECT_EQ(loadNormalizedTraceEntries().size(), 600);
    EXPECT_EQ(QFileInfo(tracePath()).fileTime(QFileDevice::FileModificationTime), modified);
    EXPECT_EQ(fileBytes(), lines(1, 600));
}

TEST_F(TraceStoreTest, DuplicateIdsFoldAndOnlyThenIsTheFileRewritten) {
    auto second = traceEntry("a", "second");
    // The later "a" supplies the content but takes the place of the first, so the order stays a,
    // b. Because the fold forces a rewrite, the broken last line disappears from the file as well.
    writeTraceFile(*encodeTraceLine(traceEntry("a", "first")) + *encodeTraceLine(traceEntry("b", "b")) +
                   *encodeTraceLine(second) + "{broken\n");
    const auto loaded = loadNormalizedTraceEntries();
    EXPECT_EQ(ids(loaded), (QStringList{"a", "b"}));
    EXPECT_EQ(loaded[0].text, "second");
    EXPECT_EQ(fileBytes(), *encodeTraceLine(second) + *encodeTraceLine(traceEntry("b", "b")));

    // Unreadable lines alone are no reason to touch the file.
    const QByteArray kept = lines(1, 3) + "{\"traceID\": 1}\n";
    writeTraceFile(kept);
    EXPECT_EQ(loadNormalizedTraceEntries().size(), 3);
    EXPECT_EQ(fileBytes(), kept);
}

TEST_F(TraceStoreTest, LinesAreSplitAtEveryBreakAndReadLeniently) {
    const QByteArray one = *encodeTraceLine(traceEntry("1", "x"));
    const QByteArray two = *encodeTraceLine(traceEntry("2", "y"));
    // A null optional and an unknown key are both accepted, so this line must load.
    const QByteArray three =
        R"({"traceID":"3","sessionID":"s","sequence":3,"timestamp":"t","originalKind":"k",)"
        R"("text":"z","mlFamily":null,"extra":[1]})";
    // Lacks the sessionID, so the entry is skipped.
    const QByteArray missing =
        R"({"traceID":"4","sequence":3,"timestamp":"t","originalKind":"k","text":"z"})";
    // Here the sequence is a string instead of a number, which also drops the line without harming
    // its neighbours.
    const QByteArray badType = R"({"traceID":"5","sessionID":"s","sequence":"3","timestamp":"t",)"
                               R"("originalKind":"k","text":"z"})";
    // Chopping removes each encoded line's own newline so that another break can take its place:
    // CR LF after the first, U+2028 in its UTF-8 form after the second, a lone CR at the end. The
    // leading blank lines must yield no entries.
    writeTraceFile("\n\n" + one.chopped(1) + "\r\n" + two.chopped(1) + "\xE2\x80\xA8" + three + "\n" +
                   missing + "\n" + badType + "\r");
    const auto loaded = loadNormalizedTraceEntries();
    EXPECT_EQ(ids(loaded), (QStringList{"1", "2", "3"}));
    EXPECT_FALSE(loaded[2].mlFamily);

    // The byte FF cannot occur in UTF-8. Unlike a bad line, it costs the whole file, including the
    // good entry before it.
    writeTraceFile(one + "\xFF\n");
    EXPECT_TRUE(loadNormalizedTraceEntries().isEmpty()) << "a file that is not UTF-8 gives nothing";
}

TEST_F(TraceStoreTest, TheLineFormatLeavesAbsentOptionalsOutAndKeepsEveryBreakInsideItsLine) {
    // The text holds the kinds of break at which the reader would split a line. The encoder has to
    // escape them, or the entry would fall apart when it is loaded.
    auto entry =
        traceEntry("id", QString::fromUtf16(u"one\u2028two\u0085three\r\nfour"), "message", "message");
    entry.fileChangeExtractionLabel = ProviderFileChangeExtractionLabel{"p", "d", 1, 2, "+x"};
    entry.mlConfidence = 0.5;
    const QByteArray line = *encodeTraceLine(entry);
    EXPECT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1);
    EXPECT_FALSE(line.contains("null"));
    EXPECT_FALSE(line.contains("resolvedKind"));

    // The round trip proves that the escaped breaks come back as the original characters and that
    // left-out optionals read as absent.
    writeTraceFile(line);
    EXPECT_EQ(loadNormalizedTraceEntries(), (QList<ProviderProgressNormalizedTraceEntry>{entry}));

    // JSON has no number for NaN, so encoding yields nothing instead of a line that could not be
    // read back.
    entry.mlConfidence = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(encodeTraceLine(entry));
}

TEST_F(TraceStoreTest, WithoutATraceFileNothingLoadsAndNoFileIsMade) {
    EXPECT_TRUE(loadNormalizedTraceEntries().isEmpty());
    EXPECT_FALSE(QFile::exists(tracePath()));
}

TEST_F(TraceStoreTest, ARelabelAppendsACopyThatTheNextLoadFoldsIn) {
    auto labelled = traceEntry("t2", "text 2", "status");
    labelled.fileChangeExtractionLabel = ProviderFileChangeExtractionLabel{"p", "d", 1, 0, "+x"};
    writeTraceFile(lines(1, 1) + *encodeTraceLine(labelled) + lines(3, 3));
    ASSERT_EQ(loadNormalizedTraceEntries().size(), 3);

    // The second of slack allows for a stamp cut to whole seconds, which could otherwise lie just
    // before this moment.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    recordNormalizedTraceEntry("t2", ProviderOutputCategory::userInputChoice);
    // Three stored lines plus the appended copy make four. Relabelling does not fold by itself;
    // the load below brings the file back to three.
    EXPECT_EQ(fileBytes().count('\n'), 4);
    recordNormalizedTraceEntry("seed-001", ProviderOutputCategory::message); // not stored: no line

    const auto loaded = loadNormalizedTraceEntries();
    EXPECT_EQ(ids(loaded), (QStringList{"t1", "t2", "t3"}));
    EXPECT_EQ(loaded[1].outputCategory, "userInputChoice");
    // Only the category and the timestamp were meant to change. The family and the extraction
    // label have to be carried over from the stored entry into the copy.
    EXPECT_EQ(loaded[1].trainingFamily, "status");
    EXPECT_EQ(loaded[1].fileChangeExtractionLabel, labelled.fileChangeExtractionLabel);
    const QDateTime stamped = QDateTime::fromString(loaded[1].timestamp, Qt::ISODate);
    EXPECT_TRUE(loaded[1].timestamp.endsWith(u'Z'));
    EXPECT_GE(stamped, before);
    EXPECT_EQ(fileBytes().count('\n'), 3);
}

TEST_F(TraceStoreTest, AnAppendCreatesAPrivateFileAndNeverFollowsALink) {
    QDir().mkpath(env.dataDirectory());
    appendNormalizedTraceEntry(traceEntry("a", "x"), tracePath());
    EXPECT_EQ(unixMode(tracePath()), 0600);
    // Without a path the append writes nothing, so the load still finds the single entry "a".
    appendNormalizedTraceEntry(traceEntry("b", "y"), std::nullopt);
    EXPECT_EQ(loadNormalizedTraceEntries().size(), 1);

    const QString elsewhere = QDir(env.root()).filePath("elsewhere.jsonl");
    QFile::remove(tracePath());
    ASSERT_TRUE(QFile::link(elsewhere, tracePath()));
    // The temporary creates the target empty and closes it at the end of the statement, so any
    // byte found there later would have come through the link.
    ASSERT_TRUE(QFile(elsewhere).open(QIODevice::WriteOnly));
    appendNormalizedTraceEntry(traceEntry("c", "z"), tracePath());
    EXPECT_EQ(QFileInfo(elsewhere).size(), 0);
}

TEST_F(TraceStoreTest, MergingPutsAStoredTraceInPlaceOfTheSeedEntryWithItsId) {
    // The stored s1 takes the seed's first position, while t1, whose id the seed lacks, follows
    // after the seed entries.
    const auto merged = mergeTraceEntries({traceEntry("s1", "seed"), traceEntry("s2", "seed")},
                                          {traceEntry("t1", "local"), traceEntry("s1", "local")});
    EXPECT_EQ(ids(merged), (QStringList{"s1", "s2", "t1"}));
    EXPECT_EQ(merged[0].text, "local");
}

TEST_F(TraceStoreTest, TheCompiledInSeedReadsWholeAndCarriesValidLabels) {
    const auto seed = loadProgressSeedExamples();
    QFile resource(progressSeedDatasetLocation());
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    // With one newline per seed line, equal counts mean that no line was rejected or folded away.
    EXPECT_EQ(seed.size(), resource.readAll().count('\n'));
    for (const auto& entry : seed) {
        EXPECT_TRUE(!entry.trainingFamily || parseProviderProgressTrainingFamily(*entry.trainingFamily));
        EXPECT_TRUE(!entry.outputCategory || parseProviderOutputCategory(*entry.outputCategory));
    }
    EXPECT_TRUE(loadProgressSeedExamples(QDir(env.root()).filePath("missing.jsonl")).isEmpty());
}

TEST_F(TraceStoreTest, TheExamplesAreReusedUntilTheTraceFileChanges) {
    writeTraceFile(lines(1, 2));
    const auto first = loadProgressExamples();
    // Nothing touched the file between the two calls, so the same examples must come back; the
    // append below has to end that reuse.
    EXPECT_EQ(loadProgressExamples(), first);
    appendNormalizedTraceEntry(traceEntry("new", "labelled", "message", "message"), tracePath());
    const auto second = loadProgressExamples();
    EXPECT_NE(second, first);
    // Stored traces come after the seed, which puts the newest one last. It carries both labels,
    // so each example list grows by exactly one.
    EXPECT_EQ(second->entries().last().traceID, "new");
    EXPECT_EQ(second->familyExamples().size(), first->familyExamples().size() + 1);
    EXPECT_EQ(second->outputExamples().size(), first->outputExamples().size() + 1);
}

TEST_F(TraceStoreTest, ConcurrentLoadersAndAnAppenderNeverLeaveATornLine) {
    // Starting ten short of 600 makes the appender pass the capacity almost at once, so loads that
    // rewrite the file overlap with appends.
    writeTraceFile(lines(1, 590));
    std::atomic<bool> stop{false};
    std::atomic<int> tornLoads{0};
    std::vector<std::thread> loaders;
    for (int i = 0; i < 8; ++i)
        loaders.emplace_back([&] {
            // Every writer here uses text that begins with "text ", so any other beginning means
            // an entry was put together from damaged bytes.
            while (!stop)
                for (const auto& entry : loadNormalizedTraceEntries())
                    if (!entry.text.startsWith(QStringLiteral("text ")))
                        ++tornLoads;
        });
    // The ids run from a0 to a699 and then start again. That is more than the file may hold, so
    // loads have both to cut and to fold.
    std::thread appender([&] {
        // Long lines, so that a torn write would be likely to show; ids repeat to force compactions.
        for (int i = 0; !stop; ++i)
            appendNormalizedTraceEntry(
                traceEntry(QStringLiteral("a%1").arg(i % 700), QStringLiteral("text ") + QString(4000, u'x')),
                tracePath());
    });
    std::this_thread::sleep_for(std::chrono::seconds(5));
    // The flag must be set before the joins, because the threads run until they see it.
    stop = true;
    appender.join();
    for (auto& loader : loaders)
        loader.join();

    EXPECT_EQ(tornLoads, 0);
    // Splitting after a final newline leaves one empty last piece. The loop stops short of it, and
    // the last check demands that it is empty, meaning that the final line was completed.
    const QList<QByteArray> fileLines = fileBytes().split('\n');
    for (qsizetype i = 0; i + 1 < fileLines.size(); ++i)
        EXPECT_TRUE(QJsonDocument::fromJson(fileLines[i]).isObject()) << "line " << i;
    EXPECT_TRUE(fileLines.last().isEmpty());
}
