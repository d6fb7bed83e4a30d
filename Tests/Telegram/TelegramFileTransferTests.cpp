/*
 * Covers files in both directions: looking up a remote file, downloading it, and uploading a local
 * one as a multipart form. Upload tests write a file under the test's own root, send it, and
 * compare what the server received, in one case byte by byte and elsewhere by the parts it parsed.
 * Failures are checked at three points: before anything is sent, in the server's refusal, and when
 * the connection drops before an answer. Two tests without a server check the content type table
 * and the boundary.
 */
#include "Support/AwaitTask.h"
#include "Telegram/TelegramMultipartBody.h"
#include "Telegram/TelegramTestFixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace corvane;
using corvane::test::awaitTask;
using corvane::test::FakeBotReply;
using corvane::test::TelegramBotAPITest;

namespace {

class TelegramFileTransferTest : public TelegramBotAPITest {
protected:
    // Returns the path to upload. The file is closed, and its bytes written out, when the QFile
    // goes out of scope, so the caller can send it at once. A name used twice in one test
    // overwrites the first file. The check is an EXPECT because gtest's ASSERT macros work only in
    // functions that return void.
    QString writeLocalFile(const QString& name, const QByteArray& bytes) {
        const QString path = env.root() + "/uploads/" + name;
        QDir().mkpath(env.root() + "/uploads");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
};

} // namespace

TEST_F(TelegramFileTransferTest, GetFileReturnsTheRemoteFileOrTheFailure) {
    // The size is given apart from the four bytes of content, so a large file can be announced
    // without being created.
    server.addFile("photo-1", "photos/file_7.jpg", "JPEG", 60'000'000);
    const auto file = awaitTask(api.getFile(token(), "photo-1"));
    ASSERT_TRUE(file && *file);
    EXPECT_EQ(file->value().filePath, "photos/file_7.jpg");
    EXPECT_EQ(file->value().fileSize, 60'000'000); // the client imposes no limit of its own
    EXPECT_EQ(server.requests("getFile")[0].json, QJsonObject({{"file_id", "photo-1"}}));

    const auto unknown = awaitTask(api.getFile(token(), "nope"));
    EXPECT_EQ(unknown->error().description(),
              "Telegram request failed: HTTP 400: Bad Request: invalid file_id");

    // Unlike sendMessage, which accepts an ok without a result, getFile has nothing to give its
    // caller without one, so this is a failure.
    server.scriptReply("getFile", FakeBotReply::json({{"ok", true}}));
    const auto empty = awaitTask(api.getFile(token(), "photo-1"));
    EXPECT_EQ(empty->error().description(), "Telegram request failed: unknown error");
}

TEST_F(TelegramFileTransferTest, DownloadNormalisesSlashesAndEscapesPieces) {
    server.addFile("doc-1", "documents/my file#1.txt", "contents");
    // Empty pieces from the doubled, leading and trailing slashes are dropped, which leaves
    // "documents" and "my file#1.txt". Each piece is then escaped on its own: the space becomes
    // %20 and the # becomes %23. An unescaped # would start a fragment and cut the name short.
    const auto bytes = awaitTask(api.downloadFile(token(), "//documents//my file#1.txt/"));
    ASSERT_TRUE(bytes && *bytes) << bytes->error().description().toStdString();
    EXPECT_EQ(bytes->value().bytes, "contents");
    const auto requests = server.requests("file");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].httpMethod, "GET");
    EXPECT_EQ(requests[0].target, "/file/bot" + token().toUtf8() + "/documents/my%20file%231.txt");

    // Whatever the body says, an error status is only a status.
    const auto missing = awaitTask(api.downloadFile(token(), "documents/gone.txt"));
    ASSERT_FALSE(*missing);
    EXPECT_EQ(missing->error(), TelegramBotAPIError::badStatusCode(404));
    EXPECT_EQ(missing->error().description(), "Telegram API returned HTTP 404.");
}

TEST_F(TelegramFileTransferTest, SendDocumentBuildsTheMultipartBodyByteByByte) {
    // The byte 0x89 is not valid UTF-8 on its own, and the content ends in a line break like those
    // that frame the parts. Both must arrive unchanged, so the file cannot pass through a string.
    // The upper-case extension must still give image/png.
    const QString path = writeLocalFile("shot.PNG", QByteArray("\x89PNG\r\n", 6));
    // With no file name given, the local one is used. The caption keeps its outer spaces; trimming
    // serves only to decide whether it is blank.
    const auto sent = awaitTask(api.sendDocument(token(), "-100200", path, std::nullopt, 17, "  look  "));
    ASSERT_TRUE(sent && *sent) << sent->error().description().toStdString();
    ASSERT_TRUE(sent->value().has_value());
    EXPECT_EQ(sent->value()->messageID, server.lastMessageID());

    const auto request = server.requests("sendDocument").value(0);
    const QByteArray boundary = request.boundary;
    // The boundary is a fixed prefix and an upper-case UUID. It differs from one upload to the
    // next, so the expected body below is built around the one the server received.
    EXPECT_TRUE(QRegularExpression("^Corvane-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(QString::fromLatin1(boundary))
                    .hasMatch())
        << boundary.toStdString();
    EXPECT_EQ(request.headers.value("content-type"), "multipart/form-data; boundary=" + boundary);
    // The order is part of what is checked: chat, reply, caption, and the file last. Each part
    // opens with two dashes and the boundary, a blank line ends its headers, and a line break
    // follows its value. Only the closing line has two more dashes after the boundary.
    const QByteArray expected = "--" + boundary +
                                "\r\n"
                                "Content-Disposition: form-data; name=\"chat_id\"\r\n\r\n-100200\r\n"
                                "--" +
                                boundary +
                                "\r\n"
                                "Content-Disposition: form-data; name=\"reply_to_message_id\"\r\n\r\n17\r\n"
                                "--" +
                                boundary +
                                "\r\n"
                                "Content-Disposition: form-data; name=\"caption\"\r\n\r\n  look  \r\n"
                                "--" +
                                boundary +
                                "\r\n"
                                "Content-Disposition: form-data; name=\"document\"; filename=\"shot.PNG\"\r\n"
                                "Content-Type: image/png\r\n\r\n" +
                                QByteArray("\x89PNG\r\n", 6) +
                                "\r\n"
                                "--" +
                                boundary + "--\r\n";
    EXPECT_EQ(request.body, expected);
}

TEST_F(TelegramFileTransferTest, SendDocumentPartsNamesAndTypes) {
    // This file has no extension and no content, and is sent under a name ending in .pdf, so the
    // checks below can tell which of the two names decides the type.
    const QString bare = writeLocalFile("report", "");
    ASSERT_TRUE(*awaitTask(api.sendDocument(token(), "5", bare, "report.pdf", std::nullopt, " \n")));
    const QString notes = writeLocalFile("notes.md", "# hi");
    ASSERT_TRUE(*awaitTask(api.sendDocument(token(), "5", notes, "  ")));
    const QString quoted = writeLocalFile("a.txt", "x");
    ASSERT_TRUE(*awaitTask(api.sendDocument(token(), "5", quoted, "evil\"; name=\"chat_id\r\nX: y.txt")));

    const auto requests = server.requests("sendDocument");
    ASSERT_EQ(requests.size(), 3);
    // A blank caption adds no part; the content type follows the local file, not the given name; an empty
    // file is an empty part.
    ASSERT_EQ(requests[0].parts.size(), 2);
    EXPECT_EQ(requests[0].parts[0].name, "chat_id");
    EXPECT_EQ(requests[0].parts[1].fileName, "report.pdf");
    EXPECT_EQ(requests[0].parts[1].contentType, "application/octet-stream");
    EXPECT_TRUE(requests[0].parts[1].body.isEmpty());
    // A blank given name falls back to the local file's name.
    EXPECT_EQ(requests[1].parts[1].fileName, "notes.md");
    EXPECT_EQ(requests[1].parts[1].contentType, "application/octet-stream");
    // Quotes and line breaks in a file name cannot end the header or add a field.
    ASSERT_EQ(requests[2].parts.size(), 2);
    EXPECT_EQ(requests[2].parts[1].name, "document");
    // Each quote becomes %22, and the carriage return and line feed become %0D and %0A. The
    // semicolons, equals signs and spaces stay as they are, since inside the quotes they end
    // nothing.
    EXPECT_EQ(requests[2].parts[1].fileName, "evil%22; name=%22chat_id%0D%0AX: y.txt");
    EXPECT_EQ(requests[2].parts[1].contentType, "text/plain");
}

TEST_F(TelegramFileTransferTest, AnUnreadableFileFailsBeforeAnythingIsSent) {
    const auto sent = awaitTask(api.sendDocument(token(), "5", env.root() + "/missing.txt"));
    ASSERT_TRUE(sent && !*sent);
    // The reason is a variant, so callers can tell a file that could not be read from a failure of
    // the request itself.
    ASSERT_TRUE(std::holds_alternative<TelegramLocalFileError>(sent->error().reason));
    EXPECT_TRUE(sent->error().description().contains("missing.txt"));
    EXPECT_TRUE(server.requests().isEmpty());

    // The same call with a readable file does reach the server, and its refusal is passed on in
    // the server's own words.
    server.scriptReply("sendDocument", FakeBotReply::okFalse("Bad Request: file is too big"));
    const auto refused = awaitTask(api.sendDocument(token(), "5", writeLocalFile("big.zip", "zz")));
    ASSERT_FALSE(*refused);
    EXPECT_EQ(refused->error().description(), "Telegram request failed: Bad Request: file is too big");
}

TEST_F(TelegramFileTransferTest, AConnectionDroppedBeforeTheAnswerFailsTheCallAndSendsNothingAgain) {
    // A body far larger than one socket write still goes out whole through the send-once body.
    QByteArray large(3 * 1024 * 1024, 'a');
    // A body of equal letters would hide chunks that were swapped or sent twice. Every 4099th byte
    // is changed, as at index 4099, where 4099 % 26 is 17 and the letter is r. The step is not a
    // multiple of 4096, so the marks fall at a different offset in each block of that size.
    for (qsizetype i = 0; i < large.size(); i += 4099)
        large[i] = char('a' + i % 26);
    const QString largePath = writeLocalFile("large.bin", large);
    ASSERT_TRUE(*awaitTask(api.sendDocument(token(), "5", largePath)));
    EXPECT_EQ(server.requests("sendDocument").value(0).part("document")->body, large);
    // The upload above succeeded and was recorded; left in the list, it would make the final count
    // of uploads 2.
    server.clearRequests();

    const std::string expected = "Telegram request failed: the connection closed before Telegram answered";
    server.scriptReply("sendMessage", FakeBotReply::dropped());
    const auto message = awaitTask(api.sendMessage(token(), "5", "hello"));
    ASSERT_TRUE(message && !*message);
    EXPECT_EQ(message->error().description().toStdString(), expected);

    // The drop is tried with a large upload as well as a short message, because the two bodies are
    // built in different ways but must fail with the same text.
    server.scriptReply("sendDocument", FakeBotReply::dropped());
    const auto document = awaitTask(api.sendDocument(token(), "5", largePath));
    ASSERT_TRUE(document && !*document);
    EXPECT_EQ(document->error().description().toStdString(), expected);

    // A late resend would show within the quiet spell.
    corvane::test::holdQuietSpell([&] { return server.lastRequestAt(); }, std::chrono::milliseconds(300));
    // One request of each kind, counted from the clearing above: the first attempt and no other.
    EXPECT_EQ(server.requests("sendMessage").size(), 1);
    EXPECT_EQ(server.requests("sendDocument").size(), 1);
    // The next call gets a connection of its own.
    EXPECT_TRUE(*awaitTask(api.sendMessage(token(), "5", "again")));
}

TEST(TelegramMultipartBody, ContentTypeFollowsTheLowerCasedExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b.png", "image/png"},
        {"/a/B.JPG", "image/jpeg"},
        {"/a/c.jpeg", "image/jpeg"},
        {"/a/d.gif", "image/gif"},
        {"/a/e.pdf", "application/pdf"},
        {"/a/f.json", "application/json"},
        {"/a/g.txt", "text/plain"},
        {"/a/h.log", "text/plain"},
        {"/a/i.csv", "text/csv"},
        {"/a/j.zip", "application/zip"},
        {"/a/k.md", "application/octet-stream"},
        {"/a/noext", "application/octet-stream"},
        {"/a.dir/file", "application/octet-stream"},
        {"/a/archive.tar.ZIP", "application/zip"},
    };
    // Only what follows the last dot of the file's own name counts, whatever its case:
    // "archive.tar.ZIP" is a zip, while the dot in "/a.dir/file" belongs to the folder and gives
    // no extension. Anything the table does not know, .md included, falls back to
    // application/octet-stream.
    for (const auto& [path, type] : cases)
        EXPECT_EQ(telegramUploadContentType(path), type) << path;
}

TEST(TelegramMultipartBody, EveryUploadGetsItsOwnBoundary) {
    // Two boundaries drawn in the same process must differ, which a value made once and then
    // reused would not.
    EXPECT_NE(makeTelegramMultipartBoundary(), makeTelegramMultipartBoundary());
}
