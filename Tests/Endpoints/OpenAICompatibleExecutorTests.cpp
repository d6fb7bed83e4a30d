/*
 * Tests the executor that sends a chat completion request to an OpenAI-compatible server and reads
 * the streamed answer, together with the readers it relies on. A fake server on this machine takes
 * scripted replies, one per request and in order, and records what it received. A run passes from
 * the request builder through line splitting and chunk reading to a result or an error. The tests
 * cover how it may end: "[DONE]", the end of the stream, an error object, a failed status,
 * silence, a cancel or the executor's destruction. The plain tests at the end feed the text and
 * chunk helpers directly.
 */
#include "Endpoints/ChatCompletionsStream.h"
#include "Endpoints/OpenAICompatibleExecutor.h"
#include "Process/StreamLineReader.h"
#include "Process/TruncatedText.h"
#include "Support/AwaitTask.h"
#include "Support/FakeChatCompletionsServer.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

namespace corvane::test {
namespace {

using Executor = OpenAICompatibleExecutor;
using Result = std::expected<CodexExecutionResult, Executor::Error>;

class OpenAICompatibleExecutorTest : public IsolatedTest {
protected:
    // Waits for the run to finish. An empty outer value fails the expectation, and the transport
    // error stands in so that the caller still has a Result to look at.
    Result run(Executor::Configuration configuration,
               QList<Executor::Message> messages = {{QStringLiteral("user"), QStringLiteral("hi")}}) {
        auto result = awaitTask(executor.run(std::move(configuration), std::move(messages)));
        EXPECT_TRUE(result.has_value());
        return result.value_or(std::unexpected(Executor::Error::transport(QStringLiteral("did not finish"))));
    }

    Executor::Configuration configuration(std::optional<QString> key = std::nullopt) const {
        return {QUrl(server.baseURL()), std::move(key), QStringLiteral("qwen2.5:32b")};
    }

    FakeChatCompletionsServer server;
    // Declared after the server, so it is destroyed first and its open requests end while the
    // server still exists.
    Executor executor;
};

TEST_F(OpenAICompatibleExecutorTest, SendsExactlyTheRequestMembersAndHeaders) {
    // An empty key counts as no key: the first request must carry no Authorization header at all,
    // not one with an empty token.
    Executor::Configuration withoutKey = configuration(QString());
    ASSERT_TRUE(run(withoutKey, {{"system", "be brief"}, {"user", "hi"}}).has_value());
    Executor::Configuration withKey = configuration(QStringLiteral(" sk-local "));
    withKey.maxTokens = 64;
    withKey.temperature = 0.5;
    ASSERT_TRUE(run(withKey).has_value());

    ASSERT_EQ(server.requests.size(), 2);
    const auto& plain = server.requests[0];
    EXPECT_EQ(plain.method, "POST");
    EXPECT_EQ(plain.path, "/v1/chat/completions");
    EXPECT_EQ(plain.headers.value("content-type"), "application/json");
    EXPECT_EQ(plain.headers.value("accept"), "text/event-stream");
    EXPECT_FALSE(plain.headers.contains("authorization"));
    // The whole body is compared, so an optional member sent without being set, such as
    // max_tokens, would fail here.
    EXPECT_EQ(plain.body,
              (QJsonObject{{"model", "qwen2.5:32b"},
                           {"stream", true},
                           {"messages", QJsonArray{QJsonObject{{"role", "system"}, {"content", "be brief"}},
                                                   QJsonObject{{"role", "user"}, {"content", "hi"}}}}}));
    const auto& keyed = server.requests[1];
    // Sent as typed: the leading space survives (a header's trailing space is lost to HTTP itself).
    EXPECT_EQ(keyed.headers.value("authorization"), "Bearer  sk-local");
    EXPECT_EQ(keyed.body.value("max_tokens"), QJsonValue(64));
    EXPECT_EQ(keyed.body.value("temperature"), QJsonValue(0.5));
    // QJsonObject returns its keys sorted, so this list is in alphabetical order and not in the
    // order of sending.
    EXPECT_EQ(keyed.body.keys(), (QStringList{"max_tokens", "messages", "model", "stream", "temperature"}));
}

// The path is added once: a trailing slash is not doubled, and an endpoint that already ends in
// chat/completions stays as it is. A key may go over https or over plain http to this machine,
// here [::1]. To another host plain http is accepted only without a key, and an empty key counts
// as none.
TEST(OpenAICompatibleRequest, ChatCompletionsAddressAndKeyPolicy) {
    struct Case {
        const char* endpoint;
        std::optional<QString> key;
        const char* expected; // the request's URL, or the error's description
    };
    const Case cases[] = {
        {"http://localhost:11434/v1", std::nullopt, "http://localhost:11434/v1/chat/completions"},
        {"http://localhost:11434/v1/", std::nullopt, "http://localhost:11434/v1/chat/completions"},
        {"http://127.0.0.1:8080/v1/chat/completions", std::nullopt,
         "http://127.0.0.1:8080/v1/chat/completions"},
        {"https://llm.example.net/v1", QStringLiteral("k"), "https://llm.example.net/v1/chat/completions"},
        {"http://[::1]:4000/v1", QStringLiteral("k"), "http://[::1]:4000/v1/chat/completions"},
        {"http://gpu-box.lan:8000/v1", QString(), "http://gpu-box.lan:8000/v1/chat/completions"},
        {"http://gpu-box.lan:8000/v1", QStringLiteral("k"),
         "The API key is not sent over plain http to gpu-box.lan: use an https endpoint, or one on this "
         "machine."},
        {"localhost:11434/v1", std::nullopt, "Endpoint URL is not valid: localhost:11434/v1"},
        {"ftp://localhost/v1", std::nullopt, "Endpoint URL is not valid: ftp://localhost/v1"},
    };
    for (const Case& c : cases) {
        // Only builds the request and sends nothing, so the hosts in the table need not exist.
        const auto built = Executor::buildChatCompletionsRequest(
            {QUrl(QString::fromUtf8(c.endpoint)), c.key, QStringLiteral("m")}, {});
        const QString got = built ? built->request.url().toString() : built.error().description();
        EXPECT_EQ(got, QString::fromUtf8(c.expected)) << c.endpoint;
    }
}

TEST_F(OpenAICompatibleExecutorTest, ConcatenatesDeltasUntilDoneAndKeepsTheLastUsage) {
    FakeChatCompletionsServer::Reply reply;
    // Comment and event lines, a chunk without text, invalid JSON and an array are passed over.
    // "DATA: [DONE]" does not end the stream because the field name is case-sensitive, but
    // "data:[DONE]" without a space does. That leaves "He" and "llo".
    reply.pieces = {": keep-alive\n\nevent: message\n",
                    FakeChatCompletionsServer::deltaEvent("He"),
                    FakeChatCompletionsServer::usageEvent({{"prompt_tokens", 12}, {"completion_tokens", 3}}),
                    "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}],\"usage\":null}\n\n",
                    "data: not json\n\ndata: [1,2]\n\nDATA: [DONE]\n\n",
                    FakeChatCompletionsServer::deltaEvent("llo"),
                    "data:[DONE]\n\n",
                    FakeChatCompletionsServer::deltaEvent(" ignored")};
    server.replies = {reply};
    const Result result = run(configuration());
    ASSERT_TRUE(result.has_value()) << result.error().description().toStdString();
    EXPECT_EQ(result->message, "Hello");
    // The later chunk has a null usage, which must not erase the 12 and 3 read before it. The
    // middle member, for cached tokens, stays empty because none were reported.
    EXPECT_EQ(result->usage, (CodexTokenUsage{12, std::nullopt, 3}));
    EXPECT_EQ(result->threadID, std::nullopt);
    EXPECT_TRUE(result->stdoutText.startsWith(": keep-alive\n\nevent: message\ndata: {"));
    // The raw text stops with the "[DONE]" line, so neither the blank line nor the delta after it
    // is kept.
    EXPECT_TRUE(result->stdoutText.endsWith("\ndata:[DONE]\n")) << result->stdoutText.toStdString();
    EXPECT_FALSE(result->stdoutText.contains("ignored"));
    EXPECT_EQ(result->stderrText, "");
}

TEST_F(OpenAICompatibleExecutorTest, DecodesCharactersSplitAcrossReadsAndCarriageReturnLineEnds) {
    const QByteArray event = "data: {\"choices\":[{\"message\":{\"content\":\"안녕 \xff!\"}}]}\r\n\r\n";
    // The syllable takes three bytes and the cut falls after the first. Decoding each read by
    // itself would turn both halves into replacement characters, so the unfinished bytes have to
    // wait for the next read.
    const qsizetype split = event.indexOf("\xec\x95\x88") + 1; // inside the first Hangul syllable
    FakeChatCompletionsServer::Reply reply;
    reply.pieces = {event.left(split), event.mid(split)}; // no "[DONE]": the stream just ends
    server.replies = {reply};
    const Result result = run(configuration());
    ASSERT_TRUE(result.has_value()) << result.error().description().toStdString();
    // The invalid byte becomes a replacement character; the rest of the line, and the line, stay whole.
    EXPECT_EQ(result->stdoutText,
              QStringLiteral("data: {\"choices\":[{\"message\":{\"content\":\"안녕 \uFFFD!\"}}]}\n\n"));
    EXPECT_EQ(result->message, QStringLiteral("안녕 \uFFFD!"));
}

// An error object in the stream ends the answer as that failure, whatever came before it and whether or not
// the connection stays open after it.
TEST_F(OpenAICompatibleExecutorTest, AnErrorObjectInTheStreamIsTheRunsFailure) {
    // The description uses the trimmed message, or the error itself when it is a text. Without a
    // message the error object is quoted as compact JSON. The second case keeps the connection
    // open, so the run has to end on the error and not on the close.
    const struct {
        const char* name;
        QByteArray event;
        bool stall;
        QString description;
    } cases[] = {
        {"a message", R"(data: {"error": {"message": " Upstream failure ", "type": "server_error"}})", false,
         "Local server stopped with an error: Upstream failure"},
        {"no message", R"(data: {"error": {"code": 502}})", true,
         R"(Local server stopped with an error: {"code":502})"},
        {"a text", R"(data: {"error": "model unloaded"})", false,
         "Local server stopped with an error: model unloaded"},
    };
    for (const auto& c : cases) {
        // Two deltas come before the error and one after it. The first two are kept as
        // partialReply, and the last must not be added to it.
        server.replies = {{200,
                           {FakeChatCompletionsServer::deltaEvent("Partial "),
                            FakeChatCompletionsServer::deltaEvent("answer"), c.event + "\n\n",
                            FakeChatCompletionsServer::deltaEvent(" ignored")},
                           c.stall}};
        const Result result = run(configuration());
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind, Executor::Error::Kind::streamFailed) << c.name;
        EXPECT_EQ(result.error().description(), c.description) << c.name;
        EXPECT_EQ(result.error().partialReply, "Partial answer") << c.name;
    }
    // A chunk whose error carries nothing (null, empty, an object of nothing) is no failure: the answer
    // goes on after it.
    server.replies = {
        {200,
         {R"(data: {"error": null, "choices": [{"delta": {"content": "Hi"}}]})"
          "\n\n",
          "data: {\"error\": \"\"}\n\n", "data: {\"error\": {}}\n\n",
          R"(data: {"error": {}, "choices": [{"delta": {"content": " there"}}]})"
          "\n\n",
          R"(data: {"error": {"message": "", "code": null, "details": []}})"
          "\n\n",
          FakeChatCompletionsServer::deltaEvent(", all of it"), FakeChatCompletionsServer::doneEvent()},
         false}};
    const Result fine = run(configuration());
    ASSERT_TRUE(fine.has_value()) << fine.error().description().toStdString();
    // Text that comes beside an empty error still counts: "Hi", " there" and ", all of it" join
    // into one answer.
    EXPECT_EQ(fine->message, "Hi there, all of it");
}

TEST_F(OpenAICompatibleExecutorTest, FailedStatusesCarryTheTrimmedBody) {
    // Each run takes the next reply. The 401 loses the newline of its body, and the 500 has no
    // body, so the message says so instead of ending after the colon.
    server.replies = {{401, {"unauthorized\n"}, false}, {500, {}, false}};
    const Result unauthorized = run(configuration());
    ASSERT_FALSE(unauthorized.has_value());
    EXPECT_EQ(unauthorized.error().description(), "Local server request failed (HTTP 401): unauthorized");
    const Result broken = run(configuration());
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().description(), "Local server request failed (HTTP 500): (empty body)");
}

// A 429 is the endpoint's limit whatever its body says, until the moment its Retry-After names; another
// status is no limit the endpoint tells apart, whatever its words or headers.
TEST_F(OpenAICompatibleExecutorTest, ATooManyRequestsRefusalIsTheLimitUntilItsRetryAfter) {
    // The third body names a time but comes without a header, so it must yield a limit without a
    // moment. The 503 has both the words and the header and must still yield no limit.
    server.replies = {{429, {"Server busy."}, false, "Retry-After: 120\r\n"},
                      {429, {"Server busy."}, false, "Retry-After: Wed, 21 Oct 2026 07:28:00 GMT\r\n"},
                      {429, {"Server busy ... come back at 11:58 pm."}, false, {}},
                      {503, {"rate limit reached, try again later"}, false, "Retry-After: 120\r\n"}};
    // The clock is read on both sides of the run because the 120 seconds count from a moment
    // inside it. The reset time must therefore lie between before + 120 s and after + 120 s.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const Result inSeconds = run(configuration());
    const QDateTime after = QDateTime::currentDateTimeUtc();
    ASSERT_FALSE(inSeconds.has_value());
    EXPECT_EQ(inSeconds.error().description(), "Local server request failed (HTTP 429): Server busy.");
    const auto limit = inSeconds.error().usageLimit();
    ASSERT_TRUE(limit && limit->reached && limit->resetsAt);
    EXPECT_GE(*limit->resetsAt, before.addSecs(120));
    EXPECT_LE(*limit->resetsAt, after.addSecs(120));

    const Result onADate = run(configuration());
    ASSERT_FALSE(onADate.has_value());
    // The header's date is in GMT and is expected as the same moment in UTC.
    EXPECT_EQ(onADate.error().usageLimit(),
              (ReportedUsageLimit{true, QDateTime(QDate(2026, 10, 21), QTime(7, 28), QTimeZone::utc())}));
    const Result withoutAMoment = run(configuration());
    ASSERT_FALSE(withoutAMoment.has_value());
    EXPECT_EQ(withoutAMoment.error().usageLimit(), ReportedUsageLimit{true});
    const Result unavailable = run(configuration());
    ASSERT_FALSE(unavailable.has_value());
    EXPECT_EQ(unavailable.error().usageLimit(), std::nullopt);
}

// The current time is passed in, so the results are fixed. A count of seconds is added to it, with
// 0 giving the same moment, while a date stands for itself even when it is already past, as
// October is here in December. A negative number, a word or an empty value gives no moment.
TEST(RetryAfter, SecondsOrAnHTTPDate) {
    const QDateTime now(QDate(2026, 12, 18), QTime(6, 0), QTimeZone::utc());
    const QDateTime date(QDate(2026, 10, 21), QTime(7, 28), QTimeZone::utc());
    const struct {
        QByteArray value;
        std::optional<QDateTime> moment;
    } cases[] = {
        {"120", now.addSecs(120)},
        {" 0 ", now},
        {"Wed, 21 Oct 2026 07:28:00 GMT", date},
        {"Wed Oct 21 07:28:00 2026", date},
        {"-5", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(retryAfterMoment(c.value, now), c.moment) << c.value.data();
}

TEST_F(OpenAICompatibleExecutorTest, IdleTimeCountsNotTheWholeExchange) {
    // The limit is meant to start again whenever data arrives, so it bounds the silence between
    // reads and not the length of the answer.
    executor.setIdleTimeout(std::chrono::milliseconds(400));
    // A long, steady stream outlasts the idle limit many times over and still succeeds.
    QStringList deltas;
    for (int index = 0; index < 200; ++index)
        deltas.append(QStringLiteral("x"));
    server.replies = {FakeChatCompletionsServer::streamedText(deltas)};
    const Result slow = run(configuration());
    ASSERT_TRUE(slow.has_value()) << slow.error().description().toStdString();
    EXPECT_EQ(slow->message, QString(200, QLatin1Char('x')));

    // One delta, then silence on an open connection. The wait was 400 ms but the message says 1 s,
    // so a limit of less than a second is not shown as 0.
    server.replies = {{200, {FakeChatCompletionsServer::deltaEvent("partial")}, true}};
    const Result stalled = run(configuration());
    ASSERT_FALSE(stalled.has_value());
    // It names itself, the server it waited for and how long.
    EXPECT_EQ(stalled.error().description(),
              "The request timed out: the local server at " + server.baseURL() +
                  " sent nothing for 1 s. A large model may still be loading; try again once the server "
                  "answers.");
}

// A server may keep the connection open after "[DONE]": the answer is whole at "[DONE]", however the
// bytes were cut, and the run ends there rather than when the idle limit gives up on the connection.
TEST_F(OpenAICompatibleExecutorTest, DoneEndsTheRunWhileTheServerHoldsTheConnectionOpen) {
    using Server = FakeChatCompletionsServer;
    const QByteArray deltas = Server::deltaEvent("Hel") + Server::deltaEvent("lo");
    // The cases differ only in how the same events are cut into pieces and in what follows
    // "[DONE]". A single newline after it is enough, since the line is complete without the blank
    // line that ends an event.
    const QList<std::pair<const char*, QList<QByteArray>>> deliveries{
        {"every event in a read of its own",
         {Server::deltaEvent("Hel"), Server::deltaEvent("lo"), Server::doneEvent()}},
        {"everything in one read", {deltas + Server::doneEvent()}},
        {"no blank line after it", {deltas + "data: [DONE]\n"}},
        {"more after it in the same read", {deltas + Server::doneEvent() + Server::deltaEvent(" ignored")}},
    };
    // The replies hold the connection open. A run that missed "[DONE]" would wait out these five
    // seconds and come back with a timeout instead of "Hello".
    executor.setIdleTimeout(std::chrono::seconds(5));
    for (const auto& [name, pieces] : deliveries) {
        server.replies = {{200, pieces, true}};
        const Result result = run(configuration());
        ASSERT_TRUE(result.has_value()) << name << ": " << result.error().description().toStdString();
        EXPECT_EQ(result->message, "Hello") << name;
    }
}

// Reads the thread count from Linux's /proc. Where that file or line is missing the answer is -1;
// two such readings differ by 0, so the comparison that uses them passes without measuring
// anything.
int threadsOfThisProcess() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

// Runs that overlap (a burst of prompts) go through the executor's one network client: a client of
// each run's own took a thread and its descriptors per run. An executor that goes ends the runs still
// waiting on that client.
TEST_F(OpenAICompatibleExecutorTest, OverlappingRunsShareOneClientAndEndWithTheExecutor) {
    // The delay holds the answers back so that all five requests are open together when the
    // threads are counted.
    server.answerDelay = std::chrono::milliseconds(300);
    const int before = threadsOfThisProcess();
    std::vector<QCoro::Task<Result>> runs;
    // A QCoro task starts at the call, so the five runs overlap although none has been awaited
    // yet.
    for (int index = 0; index < 5; ++index)
        runs.push_back(executor.run(configuration(), {{"user", "hi"}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 5; }, otherProcessWait));
    // Two extra threads are allowed for the shared client; one thread per run would add five.
    EXPECT_LE(threadsOfThisProcess() - before, 2) << "a thread per run";
    for (auto& each : runs) {
        const auto result = awaitTask(std::move(each));
        ASSERT_TRUE(result && result->has_value());
        EXPECT_EQ((*result)->message, "Hello");
    }

    // This executor lives on the heap so that it can be destroyed in the middle of a run.
    auto going = std::make_unique<Executor>();
    server.answerDelay = std::chrono::seconds(30);
    auto waiting = going->run(configuration(), {{"user", "hi"}});
    // The count goes on from the five requests before, so the sixth shows that this run has
    // reached the server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 6; }, otherProcessWait));
    // The task outlives its executor here. It still has to finish, as cancelled, well before the
    // server's 30 seconds are over.
    going.reset();
    const auto ended = awaitTask(std::move(waiting));
    ASSERT_TRUE(ended && !ended->has_value());
    EXPECT_EQ(ended->error().kind, Executor::Error::Kind::cancelled);
}

TEST_F(OpenAICompatibleExecutorTest, CancelAndRefusedConnectionEndTheRun) {
    // The reply sends one delta and then holds the connection open, so only the cancel can end the
    // run this early.
    server.replies = {{200, {FakeChatCompletionsServer::deltaEvent("partial")}, true}};
    auto task = executor.run(configuration(), {{"user", "hi"}});
    QTimer::singleShot(100, &executor, [this] { executor.cancel(); });
    const auto cancelled = awaitTask(std::move(task));
    ASSERT_TRUE(cancelled && !cancelled->has_value());
    EXPECT_EQ(cancelled->error().description(), "Local server request was cancelled.");

    // Listening on port 0 lets the system pick a free port. Closing the server again leaves a port
    // where nothing listens, so the connection is refused at once.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    const QString address = QStringLiteral("http://127.0.0.1:%1/v1").arg(port);
    const Result refused = run({QUrl(address), {}, "m"});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, Executor::Error::Kind::unreachable);
    // Where it asked, and what to check.
    EXPECT_EQ(refused.error().description(),
              "The local server at " + address +
                  " did not answer (Connection refused). Is the server running at " + address + "?");
}

TEST(OpenAICompatibleChunks, UsageAndTextReaders) {
    struct UsageCase {
        QJsonValue usage;
        std::optional<CodexTokenUsage> expected;
    };
    // prompt_tokens wins over input_tokens, but only if it is a number: the text "12" is passed
    // over and 7 is taken. The cached count comes from the nested details. A total alone fills
    // none of the three members, so it gives no usage at all, as null does.
    const UsageCase usages[] = {
        {QJsonObject{{"input_tokens", 12}, {"output_tokens", 3}}, CodexTokenUsage{12, std::nullopt, 3}},
        {QJsonObject{{"prompt_tokens", 12}, {"input_tokens", 99}},
         CodexTokenUsage{12, std::nullopt, std::nullopt}},
        {QJsonObject{{"prompt_tokens", "12"}, {"input_tokens", 7}},
         CodexTokenUsage{7, std::nullopt, std::nullopt}},
        {QJsonObject{{"prompt_tokens", 5}, {"prompt_tokens_details", QJsonObject{{"cached_tokens", 2}}}},
         CodexTokenUsage{5, 2, std::nullopt}},
        {QJsonObject{{"total_tokens", 9}}, std::nullopt},
        {QJsonValue(QJsonValue::Null), std::nullopt},
    };
    for (const auto& c : usages)
        EXPECT_EQ(ChatCompletionsStream::chunkUsage(c.usage), c.expected)
            << QJsonDocument(QJsonObject{{"u", c.usage}}).toJson().toStdString();

    const auto text = [](const char* json) {
        return ChatCompletionsStream::chunkText(QJsonDocument::fromJson(json).object());
    };
    // The delta is asked first and the message serves as fallback, also when the delta's content
    // is null. An empty list of choices or an error object has no text, which is different from an
    // empty text.
    EXPECT_EQ(text(R"({"choices":[{"delta":{"content":"a"},"message":{"content":"b"}}]})"), "a");
    EXPECT_EQ(text(R"({"choices":[{"delta":{"content":null},"message":{"content":"b"}}]})"), "b");
    EXPECT_EQ(text(R"({"choices":[]})"), std::nullopt);
    EXPECT_EQ(text(R"({"error":{"message":"boom"}})"), std::nullopt);
}

TEST(StreamLineReader, LinesSurviveAnySplitOfTheBytes) {
    // Whole and broken characters, a lone invalid byte, CR LF and LF endings, a stream cut mid-character.
    const QByteArray bytes = "one\r\ntw\xc3\xa9\n\xe2\x82x\xff\xf0\x9f\x98\x80\r\nlast \xe2\x82";
    const QStringList expected{"one", QStringLiteral("twé"),
                               QString::fromUtf8("\xe2\x82x\xff") + QStringLiteral("😀"),
                               QString::fromUtf8("last \xe2\x82")};
    // Makes sure that the expected strings really contain the replacement characters the test is
    // about.
    EXPECT_TRUE(expected[2].startsWith(QChar::ReplacementCharacter));
    EXPECT_TRUE(expected[3].endsWith(QChar::ReplacementCharacter));
    // Tries each cut from before the first byte to after the last, including those between CR and
    // LF and inside a character. Each cut needs a new reader, since a reader carries unfinished
    // bytes from one feed to the next.
    for (qsizetype split = 0; split <= bytes.size(); ++split) {
        StreamLineReader reader;
        QStringList lines = reader.feed(bytes.left(split));
        lines += reader.feed(bytes.mid(split));
        // Hands out the last line, which had no line end, with its unfinished character replaced.
        lines += reader.finish();
        EXPECT_EQ(lines, expected) << split;
    }
}

TEST(TruncatedTail, KeepsTheEndBehindTheMarker) {
    // The limit covers only the kept text, not the marker: 3 keeps "def" behind it. A text of
    // exactly the limit comes back unchanged.
    EXPECT_EQ(truncatedTail(QStringLiteral("abcdef"), 3), QStringLiteral("...(omitted earlier output)\ndef"));
    EXPECT_EQ(truncatedTail(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    // The terminal color codes are removed and do not count. The thumb and its skin tone are two
    // code points but one visible character, so a limit of 1 keeps them together.
    EXPECT_EQ(truncatedTail(QStringLiteral("\x1b[31mab👍🏽\x1b[0m"), 1),
              QStringLiteral("...(omitted earlier output)\n👍🏽"));
}

} // namespace
} // namespace corvane::test
