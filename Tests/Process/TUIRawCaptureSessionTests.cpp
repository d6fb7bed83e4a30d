/*
 * Checks how a capture session turns output into numbered log entries, and how those entries are
 * written as JSON. A session hands each entry to a callback and, when ended, awaits a flush; here
 * both are replaced by an in-memory recorder, except in the last test, which goes through the
 * shared writer queue. A session makes its start entry by itself when something else comes first,
 * and accepts nothing after its end.
 */
#include "Process/TUIRawCaptureSession.h"
#include "Support/AwaitTask.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Holds what one session emits. The session's callbacks keep a pointer to this object, so it must
// stay in place and outlive every use of the session.
struct Recorded {
    std::vector<TUIRawLogEntry> entries;
    int flushes = 0;

    std::shared_ptr<TUIRawCaptureSession> session(TUIRawCaptureMetadata metadata = {}) {
        return std::make_shared<TUIRawCaptureSession>(
            std::move(metadata), [this](const TUIRawLogEntry& entry) { entries.push_back(entry); },
            [this]() -> QCoro::Task<void> {
                ++flushes;
                co_return;
            });
    }

    // Reduces the entries to number and event name, so that order, numbering and missing or
    // doubled entries are checked in one comparison.
    std::vector<std::pair<int, QString>> events() const {
        std::vector<std::pair<int, QString>> out;
        for (const auto& entry : entries)
            out.emplace_back(entry.sequence, toString(entry.event));
        return out;
    }
};

using Events = std::vector<std::pair<int, QString>>;

} // namespace

TEST(TUIRawCaptureSession, StartAndEndAreMadeOnceAndInOrder) {
    Recorded recorded;
    auto session = recorded.session();
    // Ending a session that was never started still yields a start entry first, so a log always
    // opens with one.
    ASSERT_TRUE(test::awaitVoidTask(session->end(0)));
    EXPECT_EQ(recorded.events(), (Events{{1, "session.start"}, {2, "session.end"}}));
    EXPECT_EQ(recorded.entries[0].note, std::nullopt);
    EXPECT_EQ(recorded.entries[1].exitCode, 0);

    Recorded second;
    session = second.session();
    // Recording brings about the start entry, so the explicit start that follows comes too late:
    // it adds nothing and its note is dropped.
    session->record("chunk", TUIRawLogStream::stdout);
    session->start(QStringLiteral("late note"));
    ASSERT_TRUE(test::awaitVoidTask(session->end(std::nullopt, QStringLiteral("failed"))));
    // Both calls after the end have no effect: no chunk, no second end entry, and no second flush,
    // as the count of 1 shows.
    session->record("after", TUIRawLogStream::stdout);
    ASSERT_TRUE(test::awaitVoidTask(session->end(1)));
    EXPECT_EQ(second.events(), (Events{{1, "session.start"}, {2, "stream.chunk"}, {3, "session.end"}}));
    EXPECT_EQ(second.entries[0].note, std::nullopt);
    EXPECT_EQ(second.entries[2].note, "failed");
    EXPECT_EQ(second.entries[2].exitCode, std::nullopt);
    EXPECT_EQ(second.flushes, 1);
}

TEST(TUIRawCaptureSession, ChunksKeepRawTextAndNormaliseWhenNotGiven) {
    Recorded recorded;
    auto session = recorded.session(TUIRawCaptureMetadata::forShellCommand("ls", "/tmp/x"));
    session->record(" \x1b[31mred\x1b[0m\r\n", TUIRawLogStream::stderr);
    // A lone clear-screen sequence normalises to nothing, and that is stored as an absent value,
    // not as an empty string.
    session->record("\x1b[2J", TUIRawLogStream::stdout);
    // The normalised text is passed here, though empty, so the session does not work it out from
    // "plain"; the entry ends up without one.
    session->record("plain", TUIRawLogStream::stdout, QString(), "final");
    // The automatic start entry plus three chunks, so the first chunk is at index 1.
    ASSERT_EQ(recorded.entries.size(), 4u);
    const auto& colour = recorded.entries[1];
    EXPECT_EQ(colour.raw, " \x1b[31mred\x1b[0m\r\n");
    EXPECT_EQ(colour.normalized, "red");
    EXPECT_EQ(colour.stream, TUIRawLogStream::stderr);
    EXPECT_EQ(colour.command, (QStringList{"/bin/zsh", "-lc", "ls"}));
    EXPECT_EQ(colour.cwd, "/tmp/x");
    EXPECT_EQ(recorded.entries[2].normalized, std::nullopt);
    EXPECT_EQ(recorded.entries[3].normalized, std::nullopt);
    EXPECT_EQ(recorded.entries[3].note, "final");
    // The time is in whole seconds and ends in Z, with no fraction and no numeric offset.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")
                    .match(colour.timestamp)
                    .hasMatch());
}

TEST(TUIRawLogEntry, JsonLeavesOutAbsentMembersAndRoundTrips) {
    TUIRawLogEntry bare;
    bare.timestamp = "2024-01-02T03:04:05Z";
    bare.sessionID = "S";
    const QJsonObject json = bare.toJson();
    // Absent optional members must be missing from the object altogether. The command is
    // different: when empty it is still written, as an empty array.
    for (const char* key : {"provider", "cwd", "stream", "exitCode", "note", "raw", "normalized"})
        EXPECT_FALSE(json.contains(QLatin1String(key))) << key;
    EXPECT_EQ(json.value("command"), QJsonArray());
    EXPECT_EQ(json.value("terminal").toObject(),
              (QJsonObject{{"columns", 100}, {"rows", 30}, {"term", "xterm-256color"}}));
    EXPECT_EQ(TUIRawLogEntry::fromJson(json), bare);

    // Sets each member that was checked as absent above, so the round trip covers both states. The
    // negative exit code must keep its sign.
    TUIRawLogEntry full = bare;
    full.event = TUIRawLogEventKind::streamChunk;
    full.runKind = TUIRawRunKind::aiCLI;
    full.provider = AgentProvider::localLLM;
    full.stream = TUIRawLogStream::stderr;
    full.raw = "r";
    full.normalized = "n";
    full.exitCode = -2;
    full.note = "x";
    full.cwd = "/w";
    const QJsonObject fullJson = full.toJson();
    EXPECT_EQ(fullJson.value("event"), "stream.chunk");
    EXPECT_EQ(fullJson.value("runKind"), "ai-cli");
    EXPECT_EQ(fullJson.value("provider"), "local-llm");
    EXPECT_EQ(TUIRawLogEntry::fromJson(fullJson), full);
}

TEST(TUIRawCaptureSession, EndWaitsForEveryEarlierWriterQueueItem) {
    // Another session's work submitted before this end must have run when the end returns.
    bool earlierRan = false;
    // The item refers to a local variable, so it must have run before this test returns; awaiting
    // the end below ensures that.
    TUIRawCaptureSession::submitToWriterQueue([&] { earlierRan = true; });
    TUIRawCaptureSession session(TUIRawCaptureMetadata::forScript({"s.sh"}));
    auto task = session.end(0);
    // Nothing has run yet at this point, which proves that it is the awaited end, not the call
    // itself, that lets the earlier item through.
    EXPECT_FALSE(earlierRan);
    ASSERT_TRUE(test::awaitVoidTask(std::move(task)));
    EXPECT_TRUE(earlierRan);
}
