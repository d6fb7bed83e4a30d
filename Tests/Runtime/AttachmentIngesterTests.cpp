/*
 * Follows attachments from a Telegram message or an app import into a chat's pending list, on into
 * a project folder, and through the pruning of stored media. Telegram cases run the real client
 * against a fake server, so they can count requests as well as check files. The staging fixture
 * inherits that wiring but fills the list by direct import, while the pruning fixture works on
 * bare files in the media folder. Importing stores a file and registering lists it; the two are
 * separate steps, and several tests depend on the gap between them. The helpers for texts, names
 * and types are checked without a fixture.
 */
#include "Platform/AppDataDirectory.h"
#include "Projects/RemoteProject.h"
#include "Runtime/Delivery/AttachmentIngester.h"
#include "Runtime/Delivery/AttachmentStaging.h"
#include "Runtime/Delivery/MediaPruning.h"
#include "Support/AwaitTask.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/TestEnvironment.h"
#include "Telegram/TelegramBotAPI.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSet>

namespace corvane::test {
namespace {

// The token sent with each ingest; the failure tests search error texts for this same value, since
// it must not reach a user.
const QString token = QString::fromLatin1(FakeBotAPIServer::defaultToken);
// The same number as chat.id in messageWith. The ingester takes it as a separate string, which
// selects the pending list and names the chat's folder on disk.
const QString chat = QStringLiteral("4242");

// The id shows up in generated names: with the default of 7, a photo is listed as
// telegram-photo-7.jpg.
TelegramMessage messageWith(std::optional<QList<TelegramPhotoSize>> photo,
                            std::optional<TelegramDocument> document, qint64 id = 7) {
    TelegramMessage message;
    message.messageID = id;
    message.chat.id = 4242;
    message.photo = std::move(photo);
    message.document = std::move(document);
    return message;
}

// The two 90s never vary, so sizes of one photo differ only in file id and declared bytes, and a
// choice between them has to rest on the bytes.
TelegramPhotoSize photoSize(const QString& fileID, std::optional<qint64> size) {
    return TelegramPhotoSize{fileID, std::nullopt, 90, 90, size};
}

// Leaving out the size gets a document past the check on the declared size, so that getFile's
// answer is what decides.
TelegramDocument document(const QString& fileID, std::optional<QString> name, std::optional<QString> mime,
                          std::optional<qint64> size = std::nullopt) {
    return TelegramDocument{fileID, std::nullopt, std::move(name), std::move(mime), size};
}

// A file that cannot be opened reads as empty, so compare the result with non-empty content or a
// missing file goes unnoticed.
QByteArray readAll(const QUrl& url) {
    QFile file(url.toLocalFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An ingester over the real Bot API client, talking to the fake.
class AttachmentIngesterTest : public IsolatedTest {
protected:
    // The server has to listen before its address is known. The api member already exists by now,
    // so the variable only takes effect because the client looks it up after construction. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
    }

    using Ingested = std::expected<std::optional<QString>, AttachmentIngesterError>;
    // The result has two layers: the outer one tells success from failure, the inner one is empty
    // when the message carried no attachment. A task that never finishes becomes a fileSystem
    // error, so a timeout fails an assertion instead of dereferencing nothing.
    Ingested ingest(const TelegramMessage& message) {
        return awaitTask(ingester.ingestTelegramAttachments(message, token, chat))
            .value_or(Ingested(std::unexpected(AttachmentIngesterError::fileSystem("timed out"))));
    }
    QString pendingFolder() const { return env.dataDirectory() + "/bridge-media/pending/" + chat; }

    // Declaration order matters: api points at network and ingester is built from api. Members are
    // destroyed in reverse, so each user goes before what it uses.
    FakeBotAPIServer server;
    QNetworkAccessManager network;
    TelegramBotAPI api{&network};
    AttachmentIngester ingester{api};
};

TEST_F(AttachmentIngesterTest, APhotoIsStoredPrivatelyAndRegisteredUnderTheChat) {
    server.addFile("small", "photos/small.jpg", "small");
    server.addFile("big-1", "photos/big1.jpg", "first big");
    server.addFile("big-2", "photos/big2.jpg", "second big");
    // The first size is deliberately the smallest, and the two of 300 bytes hold different
    // content, so the stored bytes reveal which one was picked.
    const auto saved = ingest(messageWith(
        QList{photoSize("small", 100), photoSize("big-1", 300), photoSize("big-2", 300)}, std::nullopt, 31));
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ(**saved, "Saved 1 attachment.\nIt will be included with your next prompt, then cleared.\n\n"
                       "- image: telegram-photo-31.jpg");
    // The largest size, and of two equal ones the first.
    ASSERT_EQ(server.requests("getFile").size(), 1);
    EXPECT_EQ(server.requests("getFile")[0].json.value("file_id").toString(), "big-1");

    const auto pending = ingester.pendingAttachments(chat);
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending[0].kind, PendingAttachmentKind::image);
    EXPECT_EQ(pending[0].mimeType, "image/jpeg");
    // Nine is the length of "first big", not the 300 bytes the message declared.
    EXPECT_EQ(pending[0].byteCount, 9);
    EXPECT_EQ(readAll(pending[0].sourceURL), "first big");
    const QFileInfo stored(pending[0].sourceURL.toLocalFile());
    EXPECT_EQ(stored.absolutePath(), pendingFolder());
    // A stored name is a 36-character UUID without braces, a dash, then the display name. The UUID
    // keeps equal display names apart within one folder.
    EXPECT_FALSE(QUuid::fromString(stored.fileName().left(36)).isNull());
    EXPECT_EQ(stored.fileName().mid(36), "-telegram-photo-31.jpg");
    // QUuid parses either case, so upper case needs a check of its own.
    EXPECT_EQ(stored.fileName().left(36), stored.fileName().left(36).toUpper());
    // Each level is checked separately, because creating a nested path could leave the parents
    // with wider permissions than the last folder.
    for (const QString& folder : {env.dataDirectory() + "/bridge-media",
                                  env.dataDirectory() + "/bridge-media/pending", pendingFolder()})
        EXPECT_EQ(unixMode(folder), 0700) << folder.toStdString();
    EXPECT_EQ(unixMode(stored.filePath()), 0600);
    EXPECT_TRUE(ingester.pendingSourcePaths().contains(stored.filePath()));
}

TEST_F(AttachmentIngesterTest, APhotoAndADocumentAreRegisteredTogetherInThatOrder) {
    server.addFile("p", "photos/p.jpg", "photo");
    server.addFile("d", "docs/d.pdf", "%PDF");
    server.addFile("n", "docs/n", "unnamed");
    // The photo declares no size at all, which must not rule it out when it is the only one on
    // offer.
    const auto saved = ingest(
        messageWith(QList{photoSize("p", std::nullopt)}, document("d", "Report.PDF", "APPLICATION/PDF")));
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ(**saved, "Saved 2 attachments.\nIt will be included with your next prompt, then cleared.\n\n"
                       "- image: telegram-photo-7.jpg\n- file: Report.PDF");
    const auto pending = ingester.pendingAttachments(chat);
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending[1].kind, PendingAttachmentKind::file);
    EXPECT_EQ(pending[1].mimeType, "APPLICATION/PDF") << "kept as Telegram sent it";

    // A later message adds to the list; an image document is an image; a nameless one is named for its
    // message; a message without files says nothing and changes nothing.
    ASSERT_TRUE(ingest(messageWith(std::nullopt, document("n", std::nullopt, "IMAGE/PNG"), 9)));
    EXPECT_EQ(ingester.pendingAttachments(chat).size(), 3);
    EXPECT_EQ(ingester.pendingAttachments(chat)[2].displayName, "telegram-file-9");
    // The type arrived as IMAGE/PNG, so telling images from files ignores case even though the
    // type itself is stored unchanged.
    EXPECT_EQ(ingester.pendingAttachments(chat)[2].kind, PendingAttachmentKind::image);
    const auto nothing = ingest(messageWith(std::nullopt, std::nullopt));
    // This only says that ingesting did not fail; the next check looks at the inner optional,
    // which must be empty so that no reply text is sent.
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
    EXPECT_EQ(ingester.pendingAttachments(chat).size(), 3);
}

TEST_F(AttachmentIngesterTest, RefusalsComeBeforeTheDownloadAndRegisterNothing) {
    server.addFile("ok", "photos/ok.jpg", "ok");
    // The last argument is the size the server reports. The content stays at four bytes, so sizes
    // around the limit can be tried without moving 50MB.
    server.addFile("at-limit", "docs/limit.bin", "tiny", AttachmentIngester::maxBytes);
    server.addFile("big-remote", "docs/big.bin", "tiny", AttachmentIngester::maxBytes + 1);
    server.addFile("blank-path", "  ", "tiny");

    // Declared too large: no Bot API call at all.
    const auto declared = ingest(messageWith(std::nullopt, document("x", "big.zip", {}, 52'428'801)));
    ASSERT_FALSE(declared);
    EXPECT_EQ(declared.error().description(), "Attachment is too large. Max size is 50MB.");
    EXPECT_TRUE(server.requests().isEmpty());

    // getFile reports it too large, or gives no path: no download.
    const auto remote = ingest(messageWith(std::nullopt, document("big-remote", "b", {})));
    ASSERT_FALSE(remote);
    EXPECT_EQ(remote.error(), AttachmentIngesterError::tooLarge(AttachmentIngester::maxBytes));
    const auto blank = ingest(messageWith(std::nullopt, document("blank-path", "b", {})));
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().description(), "Telegram attachment path is missing.");
    // "file" counts downloads, as opposed to "getFile" lookups. Checking once here covers both
    // refusals above.
    EXPECT_TRUE(server.requests("file").isEmpty());

    // A photo stored before its document failed is not registered.
    const auto half = ingest(messageWith(QList{photoSize("ok", 2)}, document("missing", "m.txt", {})));
    ASSERT_FALSE(half);
    EXPECT_EQ(half.error().kind(), AttachmentIngesterError::Kind::telegram);
    EXPECT_FALSE(half.error().description().contains(token));
    EXPECT_TRUE(ingester.pendingAttachments(chat).isEmpty());

    // Exactly the limit is allowed.
    EXPECT_TRUE(ingest(
        messageWith(std::nullopt, document("at-limit", "limit.bin", {}, AttachmentIngester::maxBytes))));
}

TEST_F(AttachmentIngesterTest, AFailedDownloadNamesTheFileButNeverTheToken) {
    server.addFile("d", "docs/d.txt", "x");
    // The network layer resends a GET once on a closed connection.
    for (int i = 0; i < 3; ++i)
        server.scriptReply("file", FakeBotReply::dropped());
    TelegramMessage message = messageWith(std::nullopt, document("d", "d.txt", {}));
    const auto failure =
        awaitTask(ingester.intakeForChat(std::make_shared<const TelegramMessage>(message), token, chat));
    // The outer value says the task finished in time; the one inside must hold an error, which
    // here is the finished text for the user.
    ASSERT_TRUE(failure);
    ASSERT_FALSE(*failure) << (**failure).notice.value_or("no text").toStdString();
    EXPECT_TRUE(failure->error().startsWith("Failed to save d.txt.\nreason: "))
        << failure->error().toStdString();
    EXPECT_FALSE(failure->error().contains(token));
    EXPECT_FALSE(failure->error().contains("TEST-fake-token"));
}

// The cases run in order of precedence: a document's name wins even when a photo is present, then
// a nameless document, then a photo, then the general wording. The error stays the same so that
// only the subject varies.
TEST(AttachmentTexts, FailureSubjects) {
    const auto error = AttachmentIngesterError::notRegularFile();
    const struct {
        TelegramMessage message;
        QString expected;
    } cases[] = {
        {messageWith(QList{photoSize("p", 1)}, document("d", "notes.txt", {})), "Failed to save notes.txt."},
        {messageWith(std::nullopt, document("d", std::nullopt, {})), "Failed to save attached file."},
        {messageWith(QList{photoSize("p", 1)}, std::nullopt), "Failed to save attached image."},
        {messageWith(std::nullopt, std::nullopt), "Failed to save attachment."},
    };
    for (const auto& each : cases)
        EXPECT_EQ(attachmentSaveFailureMessage(each.message, error),
                  each.expected + "\nreason: Only regular files can be attached.");
}

// Separators, control characters and other unsuitable characters each become an underscore, and so
// does each dot of a ".." pair or a leading dot. "../../.ssh/id_rsa" thus starts with six
// underscores, four for dots and two for slashes, while the lone dot before "ssh" stays. In "..."
// the first two are replaced and the third is kept. Blank names fall back to "attachment".
TEST(AttachmentTexts, NamesNeverLeaveTheirFolder) {
    const struct {
        QString given;
        QString stored;
    } cases[] = {
        {"   ", "attachment"},
        {"  my notes.txt ", "my notes.txt"},
        {"a/b:c?.txt", "a_b_c_.txt"},
        {"..\\..\\etc\\passwd", "______etc_passwd"},
        {"../../.ssh/id_rsa", "______.ssh_id_rsa"},
        {".bashrc", "_bashrc"},
        {"...", "__."},
        {"tab\there\nnul" + QString(QChar(0)), "tab_here_nul_"},
        {"Überprüfung.pdf", "Überprüfung.pdf"},
        {"v1.2.tar.gz", "v1.2.tar.gz"},
    };
    for (const auto& each : cases) {
        const QString stored = sanitizeAttachmentFileName(each.given);
        EXPECT_EQ(stored, each.stored) << each.given.toStdString();
        // These rules must hold for whatever row is added to the table, independently of the exact
        // text expected there.
        EXPECT_FALSE(stored.contains('/') || stored.contains("..") || stored.startsWith('.'));
    }
    // Long names are cut to fit a file name after the UUID, keeping their extension.
    const QString long_ = sanitizeAttachmentFileName(QString(300, QChar(0x00E9)) + ".txt");
    EXPECT_LE(long_.toUtf8().size() + 37, 255);
    EXPECT_TRUE(long_.endsWith(".txt"));
}

// None of these paths needs to exist, as the extension alone decides, in either case. Note that
// .tiff counts as an image but .tif does not, and that an unknown or absent extension yields no
// type instead of a default one.
TEST(AttachmentTexts, KindAndTypeByExtension) {
    const struct {
        QString path;
        PendingAttachmentKind kind;
        std::optional<QString> mime;
    } cases[] = {
        {"/x/shot.JPG", PendingAttachmentKind::image, "image/jpeg"},
        {"/x/scan.tif", PendingAttachmentKind::file, std::nullopt},
        {"/x/scan.tiff", PendingAttachmentKind::image, "image/tiff"},
        {"/x/README.md", PendingAttachmentKind::file, "text/plain"},
        {"/x/data.csv", PendingAttachmentKind::file, "text/csv"},
        {"/x/Makefile", PendingAttachmentKind::file, std::nullopt},
    };
    for (const auto& each : cases) {
        // Despite its name, isImageFileExtension answers with a kind, not with true or false.
        EXPECT_EQ(isImageFileExtension(each.path), each.kind) << each.path.toStdString();
        EXPECT_EQ(mimeTypeForFileURL(each.path), each.mime) << each.path.toStdString();
    }
}

TEST_F(AttachmentIngesterTest, WindowFilesAreCheckedBeforeTheyAreRead) {
    const QString folder = env.root() + "/files";
    ASSERT_TRUE(QDir().mkpath(folder + "/a-folder"));
    QFile big(folder + "/huge.bin");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 60 MiB is well above the 50 MiB limit, and the size on disk is all the refusal needs.
    ASSERT_TRUE(big.resize(60 * 1024 * 1024)); // sparse: nothing is written
    big.close();
    QFile shot(folder + "/Shot.PNG");
    ASSERT_TRUE(shot.open(QIODevice::WriteOnly));
    shot.write("png");
    shot.close();

    const auto file = [](const QString& path) {
        return BridgeAttachmentImportItem{BridgeAttachmentImportItem::File{QUrl::fromLocalFile(path)}};
    };
    const auto directory = ingester.importAppAttachment(file(folder + "/a-folder"), chat);
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().description(), "Only regular files can be attached.");
    const auto huge = ingester.importAppAttachment(file(folder + "/huge.bin"), chat);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), AttachmentIngesterError::tooLarge(AttachmentIngester::maxBytes));
    const auto imported = ingester.importAppAttachment(file(folder + "/Shot.PNG"), chat);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->kind, PendingAttachmentKind::image);
    EXPECT_EQ(imported->mimeType, "image/png");
    EXPECT_EQ(imported->displayName, "Shot.PNG");
    EXPECT_TRUE(ingester.pendingAttachments(chat).isEmpty()) << "the caller registers";

    // The window's staging stores and registers at once.
    ASSERT_TRUE(
        ingester.stage(chat, BridgeAttachmentImportItem{BridgeAttachmentImportItem::Data{
                                 "../paste.txt", "pasted", BridgeAttachmentImportKind::file, "text/plain"}}));
    const auto pending = ingester.pending(chat);
    ASSERT_EQ(pending.size(), 1);
    // The name given by the caller is cleaned as well: "../paste.txt" turns into two underscores
    // for the dots and one for the slash, so the file lands in the chat's own folder.
    EXPECT_EQ(pending[0].fileName, "___paste.txt");
    EXPECT_EQ(QFileInfo(pending[0].fileURL.toLocalFile()).absolutePath(), pendingFolder());
}

TEST_F(AttachmentIngesterTest, RemovingAnEntryDeletesItsFileAndAnEmptiedListGoes) {
    // Besides building the reply text, attachmentsSavedMessage puts the entries on the chat's
    // list; importAppAttachment alone would leave the list empty.
    for (const QString& name : QStringList{"a.txt", "b.txt"})
        ingester.attachmentsSavedMessage(
            {*ingester.importAppAttachment(
                BridgeAttachmentImportItem{BridgeAttachmentImportItem::Data{name, "x", {}, {}}}, chat)},
            chat);
    const auto pending = ingester.pendingAttachments(chat);
    ASSERT_EQ(pending.size(), 2);
    // Chat and path must both match. An unknown path, or a known path under a different chat,
    // removes nothing.
    ingester.removePendingAttachment(chat, "/nowhere/else");
    ingester.removePendingAttachment("another chat", pending[0].sourceURL.toLocalFile());
    EXPECT_EQ(ingester.pendingAttachments(chat).size(), 2);

    // The same file spelled through a ".." segment is still the same file.
    const QString first = pending[0].sourceURL.toLocalFile();
    // The path climbs from the chat's folder to its parent and back in, so a plain comparison of
    // strings would miss the entry.
    ingester.removePendingAttachment(chat, QFileInfo(first).path() + "/../" + chat + "/" +
                                               QFileInfo(first).fileName());
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_EQ(ingester.pendingAttachments(chat), QList{pending[1]});
    ingester.removePendingAttachment(chat, pending[1].sourceURL.toLocalFile());
    EXPECT_TRUE(ingester.pendingAttachments(chat).isEmpty());
    // This set takes no chat, so it also shows that no path lingers after the list is emptied.
    EXPECT_TRUE(ingester.pendingSourcePaths().isEmpty());
}

// Staging copies into the project and names each copy for the agent.
class AttachmentStagingTest : public AttachmentIngesterTest {
protected:
    // Imports and registers in one go, without the server. The returned entry lets a test find the
    // stored file again or compare its URL with that of the staged copy.
    PendingTelegramAttachment add(const QString& name, const QByteArray& bytes) {
        auto entry = ingester.importAppAttachment(
            BridgeAttachmentImportItem{BridgeAttachmentImportItem::Data{name, bytes, {}, "text/plain"}},
            chat);
        ingester.attachmentsSavedMessage({*entry}, chat);
        return *entry;
    }
    static RemoteProject project(const QString& path) {
        return RemoteProject{QUuid::createUuid(), "demo", path, {}, {}};
    }
};

TEST_F(AttachmentStagingTest, CopiesGoIntoTheProjectOnceInOrder) {
    const QString root = env.home() + "/code/demo";
    ASSERT_TRUE(QDir().mkpath(root));
    // The project path is given with "~" while the folder was made under env.home(), so the copies
    // checked below also prove that the home folder is filled in.
    EXPECT_TRUE(ingester.prepareAttachments(chat, project("~/code/demo"))->isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root + "/.corvane")) << "nothing to stage makes no folder";

    // Both files carry the same display name, so a copy named by that alone would overwrite the
    // other.
    const auto first = add("same.txt", "one");
    const auto second = add("same.txt", "two");
    const auto staged = ingester.prepareAttachments(chat, project("~/code/demo"));
    ASSERT_TRUE(staged);
    ASSERT_EQ(staged->size(), 2);
    EXPECT_TRUE(ingester.pendingAttachments(chat).isEmpty());
    for (int i = 0; i < 2; ++i) {
        const auto& copy = (*staged)[i];
        const QString path = copy.stagedURL.toLocalFile();
        EXPECT_EQ(QFileInfo(path).absolutePath(), root + "/.corvane/telegram-attachments");
        // The agent gets a path relative to the project root, while stagedURL stays absolute for
        // the program's own use.
        EXPECT_EQ(copy.promptPath, "./.corvane/telegram-attachments/" + QFileInfo(path).fileName());
        EXPECT_EQ(copy.sourceURL, (i == 0 ? first : second).sourceURL);
        EXPECT_EQ(readAll(copy.stagedURL), i == 0 ? "one" : "two");
        EXPECT_TRUE(QFile::exists(copy.sourceURL.toLocalFile())) << "the stored file stays for pruning";
    }
    EXPECT_NE((*staged)[0].stagedURL, (*staged)[1].stagedURL);
    EXPECT_EQ(unixMode(root + "/.corvane/telegram-attachments"), 0700);
    // The absolute path names the same project as "~/code/demo" did. Staging emptied the chat's
    // list, so a second call succeeds with nothing to copy.
    EXPECT_TRUE(ingester.prepareAttachments(chat, project(root))->isEmpty()) << "each file goes once";

    removeStagedAttachments(*staged);
    EXPECT_TRUE(QDir(root + "/.corvane/telegram-attachments").isEmpty());
}

TEST_F(AttachmentStagingTest, AFailedCopyUndoesTheOthersAndDropsTheList) {
    const QString root = env.root() + "/project";
    ASSERT_TRUE(QDir().mkpath(root));
    add("one.txt", "1");
    const auto lost = add("two.txt", "2");
    add("three.txt", "3");
    // The middle file vanishes while still listed. By then "one.txt" can already have been copied,
    // which gives the failure something to undo.
    ASSERT_TRUE(QFile::remove(lost.sourceURL.toLocalFile()));
    const auto staged = ingester.prepareAttachments(chat, project(root));
    ASSERT_FALSE(staged);
    EXPECT_TRUE(staged.error().contains("two.txt")) << staged.error().toStdString();
    EXPECT_TRUE(QDir(root + "/.corvane/telegram-attachments").isEmpty());
    // The whole list goes, including the two entries whose files are still there. This differs
    // from a failure to make the folder, which keeps the list for another try.
    EXPECT_TRUE(ingester.pendingAttachments(chat).isEmpty());
}

TEST_F(AttachmentStagingTest, AFolderThatCannotBeMadeKeepsTheListAndALinkIsRefused) {
    const QString root = env.root() + "/project";
    ASSERT_TRUE(QDir().mkpath(root));
    add("one.txt", "1");
    // A plain file occupies the name, so the folder cannot be created and staging fails before the
    // first copy.
    QFile blocker(root + "/.corvane");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(ingester.prepareAttachments(chat, project(root)));
    EXPECT_EQ(ingester.pendingAttachments(chat).size(), 1);

    // A repository's ".corvane" that points elsewhere is not written through.
    ASSERT_TRUE(QFile::remove(root + "/.corvane"));
    const QString elsewhere = env.root() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // The target exists and could be written to, so copying would work if the link were followed.
    // The empty target afterwards shows that the link itself is the reason for the refusal.
    ASSERT_TRUE(QFile::link(elsewhere, root + "/.corvane"));
    EXPECT_FALSE(ingester.prepareAttachments(chat, project(root)));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_EQ(ingester.pendingAttachments(chat).size(), 1);
}

// Pruning deletes what nothing refers to, and leaves every other file of the media folder alone.
class MediaPruningTest : public IsolatedTest {
protected:
    QString media() const { return env.dataDirectory() + "/bridge-media"; }
    // Creates an empty file along with its parent folders and returns the full path, which tests
    // use both to refer to the file and to look for it later.
    QString make(const QString& relative) {
        const QString path = media() + "/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
};

TEST_F(MediaPruningTest, OnlyUnreferencedVisibleFilesGo) {
    ASSERT_TRUE(appDataDirectory());
    const QString unreferenced = make("pending/1/A-old.txt");
    const QString referenced = make("pending/1/B-shown.txt");
    const QString hidden = make("pending/1/.keep");
    const QString inHidden = make(".cache/x.txt");
    // The folder's name gives no protection: an unreferenced file in here goes like any other, and
    // only the folder remains.
    const QString delivered = make("pending/outgoing-1/report.pdf");
    ASSERT_TRUE(QDir().mkpath(media() + "/pending/empty"));
    const QString outside = env.root() + "/outside.txt";
    QFile outsideFile(outside);
    ASSERT_TRUE(outsideFile.open(QIODevice::WriteOnly));
    outsideFile.close();
    // A link can do harm in two ways: deleting through it would hit a file outside the media
    // folder, and removing it would touch something that is not a regular file. Both ends must
    // survive.
    ASSERT_TRUE(QFile::link(outside, media() + "/pending/1/link.txt"));

    // The reference takes a detour through "..", and contains a "." segment, so it protects the
    // file only if paths are normalised before they are compared.
    pruneUnreferencedBridgeMedia({media() + "/pending/1/../1/./B-shown.txt"});
    EXPECT_FALSE(QFile::exists(unreferenced));
    EXPECT_FALSE(QFile::exists(delivered));
    for (const QString& kept : {referenced, hidden, inHidden, outside})
        EXPECT_TRUE(QFile::exists(kept)) << kept.toStdString();
    // isSymLink looks at the link itself, whereas QFile::exists would follow it and report on the
    // target.
    EXPECT_TRUE(QFileInfo(media() + "/pending/1/link.txt").isSymLink());
    EXPECT_TRUE(QFileInfo(media() + "/pending/empty").isDir());
    EXPECT_TRUE(QFileInfo(media() + "/pending/outgoing-1").isDir());
}

TEST_F(MediaPruningTest, WhatARunningProgramStillListsStays) {
    ASSERT_TRUE(appDataDirectory());
    const QString listed = make("pending/1/A-listed.txt");
    const QString leftByTheDead = make("pending/1/B-dead.txt");
    {
        // Another instance, as the other program would be; it lists its file until it ends.
        PendingMediaManifest other;
        other.record({listed});
        // A manifest left by a program that is gone no longer protects anything.
        const QString stale = media() + "/.pending-media-2147483646-dead.json";
        QFile file(stale);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A manifest is a JSON array of file paths. The test writes one by hand, so it has to
        // change along with the format.
        file.write(QJsonDocument(QJsonArray{leftByTheDead}).toJson());
        file.close();

        EXPECT_EQ(pendingMediaOfRunningPrograms(), QSet<QString>{listed});
        // With no references passed in, only the live manifest can keep the listed file.
        pruneUnreferencedBridgeMedia({});
        EXPECT_TRUE(QFile::exists(listed));
        EXPECT_FALSE(QFile::exists(leftByTheDead));
        // The stale manifest is cleaned up too, although its name starts with a dot and hidden
        // files are otherwise left alone.
        EXPECT_FALSE(QFile::exists(stale));
    }
    // The other manifest was destroyed at the end of the block and its listing went with it, so
    // the same call now deletes the file it spared before.
    pruneUnreferencedBridgeMedia({});
    EXPECT_FALSE(QFile::exists(listed));
}

} // namespace
} // namespace corvane::test
