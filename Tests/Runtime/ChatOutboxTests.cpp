#include "RuntimeTestFixture.h"

#include "Platform/AppDataDirectory.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/OutboxJournal.h"
#include "Support/AwaitTask.h"
#include "Telegram/TelegramBotAPI.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

const QString token = QString::fromLatin1(FakeBotAPIServer::defaultToken);

// One outbox over the fake Bot API, as a program of the bot has it.
struct Program {
    QNetworkAccessManager network;
    TelegramBotAPI api{&network};
    std::unique_ptr<ChatOutbox> outbox = std::make_unique<ChatOutbox>(api);

    explicit Program(std::chrono::milliseconds longestWait = 200ms) {
        ChatOutbox::Policy policy;
        policy.firstWait = 100ms;
        policy.longestWait = longestWait;
        policy.noticeAfter = 300ms;
        outbox->setPolicy(policy);
    }
};

OutboxPiece text(const QString& chatID, const QString& text) {
    OutboxPiece piece;
    piece.chatID = chatID;
    piece.text = text;
    return piece;
}

class ChatOutboxTest : public RuntimeTest {
protected:
    QStringList sentTexts(const QString& chatID) const {
        QStringList texts;
        for (const auto& request : server.requests("sendMessage"))
            if (request.json.value("chat_id").toVariant().toString() == chatID)
                texts << request.json.value("text").toString();
        return texts;
    }
    QStringList journalFiles() const {
        QStringList files;
        QDirIterator found(env.dataDirectory() + "/telegram-outbox", {"*.json"}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (found.hasNext())
            files << found.next();
        return files;
    }
};

// Queued means on disk: the journal holds the piece before the first try, in a private file, and a program
// that goes without sending it (kill -9 does not run a destructor, and a destructor writes nothing) leaves it
// for the next, which sends it once Telegram answers, and only it.
TEST_F(ChatOutboxTest, WhatIsQueuedIsOnDiskAndTheNextProgramSendsItOnce) {
    server.goOffline();
    auto first = std::make_unique<Program>();
    first->outbox->queue(token, text(chat, "one"));
    first->outbox->queue(token, text(chat, "two"));
    const QStringList files = journalFiles();
    ASSERT_EQ(files.size(), 1);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(files.front()).constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QFile file(files.front());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QJsonArray pieces = QJsonDocument::fromJson(bytes).object().value("pieces").toArray();
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[0].toObject().value("text").toString(), "one");
    EXPECT_FALSE(bytes.contains(token.toUtf8()) || files.front().contains(token))
        << "the token is never written";
    first.reset();

    ASSERT_TRUE(server.goOnline());
    Program next;
    next.outbox->adoptAbandoned(token);
    ASSERT_TRUE(QTest::qWaitFor([&] { return next.outbox->isIdle(); }, otherProcessWait));
    EXPECT_EQ(sentTexts(chat), (QStringList{"one", "two"}));
    EXPECT_TRUE(journalFiles().isEmpty());
}

// Two deliveries of what a gone program left, at once (a second program, a stop and a start of
// this one), never send it twice.
TEST_F(ChatOutboxTest, TwoAdoptionsAtOnceSendEachPieceOnce) {
    server.goOffline();
    {
        Program gone;
        for (const char* each : {"a", "b", "c"})
            gone.outbox->queue(token, text(chat, QString::fromUtf8(each)));
    }
    Program one;
    Program two;
    one.outbox->adoptAbandoned(token);
    two.outbox->adoptAbandoned(token);
    one.outbox->adoptAbandoned(token);
    ASSERT_TRUE(server.goOnline());
    one.outbox->tryNow();
    two.outbox->tryNow();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return one.outbox->isIdle() && two.outbox->isIdle(); }, otherProcessWait));
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(500));
    EXPECT_EQ(sentTexts(chat), (QStringList{"a", "b", "c"}));
}

// Waiting edits of one message fold into the newest, a deletion drops them, and a message withdrawn
// before it went is never sent: a long outage leaves a short queue.
TEST_F(ChatOutboxTest, EditsFoldAndAMessageDeletedBeforeItWasSentIsNeverSent) {
    // The chat does not answer: its first message waits, and what follows waits behind it.
    server.goOffline();
    Program program;
    QSignalSpy stalled(program.outbox.get(), &ChatOutbox::stalled);
    program.outbox->queue(token, text(chat, "first"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stalled.isEmpty(); }, otherProcessWait));
    OutboxPiece dots = text(chat, "...");
    dots.live = true;
    const quint64 live = program.outbox->queue(token, dots);
    OutboxPiece edit;
    edit.chatID = chat;
    edit.kind = OutboxPiece::Kind::edit;
    edit.messageID = 7;
    edit.live = true;
    for (const char* each : {"working 1", "working 2", "working 3"}) {
        edit.text = QString::fromUtf8(each);
        program.outbox->queue(token, edit);
    }
    EXPECT_EQ(program.outbox->waitingPieces().size(), 3) << "the edits are one";
    OutboxPiece gone;
    gone.chatID = chat;
    gone.kind = OutboxPiece::Kind::deletion;
    gone.messageID = 7;
    program.outbox->queue(token, gone);
    EXPECT_TRUE(program.outbox->withdraw(live)) << "a live message that waits is never sent";
    program.outbox->queue(token, text(chat, "the answer"));
    EXPECT_EQ(program.outbox->waitingPieces().size(), 3);
    ASSERT_TRUE(server.goOnline());
    program.outbox->tryNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.outbox->isIdle(); }, otherProcessWait));
    EXPECT_TRUE(server.requests("editMessageText").isEmpty());
    EXPECT_EQ(server.requests("deleteMessage").size(), 1);
    EXPECT_EQ(sentTexts(chat), (QStringList{"first", "the answer"}));
}

// A chat that waits holds no other chat; a refusal for good drops that piece alone and is told.
TEST_F(ChatOutboxTest, OneChatsTroubleHoldsNoOtherAndARefusalDropsOnlyItsPiece) {
    server.refuse({"sendMessage",
                   [](const FakeBotRequest& request) {
                       return request.json.value("chat_id").toVariant().toString() == "1";
                   },
                   -1},
                  FakeBotReply::telegramError(502, "Bad Gateway"));
    server.refuse({"sendMessage",
                   [](const FakeBotRequest& request) { return request.json.value("text") == "refused"; }, 1},
                  FakeBotReply::telegramError(400, "Bad Request: chat not found"));
    Program program;
    QSignalSpy refused(program.outbox.get(), &ChatOutbox::refused);
    QSignalSpy stalled(program.outbox.get(), &ChatOutbox::stalled);
    program.outbox->queue(token, text("1", "held"));
    program.outbox->queue(token, text(chat, "refused"));
    program.outbox->queue(token, text(chat, "after"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTexts(chat).contains("after"); }, otherProcessWait));
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.front().at(1).toString(), "refused");
    ASSERT_TRUE(QTest::qWaitFor([&] { return stalled.size() == 1; }, otherProcessWait));
    EXPECT_EQ(stalled.front().at(0).toString(), "1");
    EXPECT_FALSE(program.outbox->isIdle()) << "chat 1 still waits";
}

// A message whose request went out and whose answer was lost may be in the chat: it is sent again once,
// never more, and the outbox goes on.
TEST_F(ChatOutboxTest, AMessageWhoseFateIsUnknownIsSentAgainOnceAtMost) {
    server.loseReplies({"sendMessage", {}, -1});
    Program program;
    program.outbox->queue(token, text(chat, "maybe twice"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.outbox->isIdle(); }, otherProcessWait));
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(500));
    EXPECT_EQ(sentTexts(chat), (QStringList{"maybe twice", "maybe twice"}));
}

// A 429's retry_after longer than every step of the outbox is waited out, however long.
TEST_F(ChatOutboxTest, ARetryAfterLongerThanAnyStepIsWaitedOut) {
    server.refuse({"sendMessage", {}, 1}, FakeBotReply::rateLimited(3));
    Program program(200ms);
    program.outbox->queue(token, text(chat, "after the flood"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.outbox->isIdle(); }, otherProcessWait));
    const auto requests = server.requests("sendMessage");
    ASSERT_EQ(requests.size(), 2);
    EXPECT_GE(requests[1].receivedAt - requests[0].receivedAt, 2900ms);
    // The poller's reaching Telegram does not cut a retry_after short.
    server.refuse({"sendMessage", {}, 1}, FakeBotReply::rateLimited(2));
    program.outbox->queue(token, text(chat, "again"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.requests("sendMessage").size() == 3; }, otherProcessWait));
    program.outbox->tryNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.outbox->isIdle(); }, otherProcessWait));
    const auto later = server.requests("sendMessage");
    EXPECT_GE(later[3].receivedAt - later[2].receivedAt, 1900ms);
}

// The journal is written the safe way: a link planted at its path or at its next file's path is replaced,
// never followed, and what it pointed to stays as it was.
TEST_F(ChatOutboxTest, TheJournalFollowsNoLinkAndIsPrivate) {
    OutboxJournal journal(token);
    ASSERT_TRUE(journal.write({text(chat, "first")}));
    const QString victim = env.root() + "/victim";
    ASSERT_TRUE(QFile(victim).open(QIODevice::WriteOnly));
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(),
                        QFile::encodeName(journal.path() + ".new").constData()),
              0);
    ASSERT_TRUE(journal.write({text(chat, "second")}));
    QFile::remove(journal.path());
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(journal.path()).constData()),
              0);
    ASSERT_TRUE(journal.write({text(chat, "third")}));
    EXPECT_EQ(QFileInfo(victim).size(), 0);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(journal.path()).constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A member of the wrong type is told, and the file kept where the user can find it; the rest is sent.
TEST_F(ChatOutboxTest, AMemberOfTheWrongTypeIsToldAndItsFileKept) {
    const auto folder = OutboxJournal::botFolder(token);
    ASSERT_TRUE(folder);
    QFile file(*folder + "/left.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(
                   QJsonObject{{"pieces",
                                QJsonArray{text(chat, "kept").toJson(),
                                           QJsonObject{{"chat", 4242}, {"kind", "send"}, {"text", "lost"}}}}})
                   .toJson());
    file.close();
    Program program;
    QSignalSpy problems(program.outbox.get(), &ChatOutbox::problem);
    program.outbox->adoptAbandoned(token);
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.outbox->isIdle(); }, otherProcessWait));
    EXPECT_EQ(sentTexts(chat), QStringList{"kept"});
    ASSERT_FALSE(problems.isEmpty());
    EXPECT_TRUE(problems.front().at(0).toString().contains("\"chat\""))
        << problems.front().at(0).toString().toStdString();
    QDirIterator aside(*folder, {"left.json.corrupt-*"}, QDir::Files);
    EXPECT_TRUE(aside.hasNext()) << "the file is kept aside";
}

// A data folder that cannot be had keeps the queue in memory: it still goes, and the outbox says that it
// is not on disk.
TEST_F(ChatOutboxTest, AFolderThatCannotBeWrittenKeepsTheQueueInMemoryAndSaysSo) {
    const auto data = appDataDirectory();
    ASSERT_TRUE(data);
    ASSERT_TRUE(QDir().mkpath(*data));
    QFile blocker(*data + "/telegram-outbox");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    server.goOffline();
    Program program;
    QSignalSpy problems(program.outbox.get(), &ChatOutbox::problem);
    program.outbox->queue(token, text(chat, "in memory"));
    EXPECT_FALSE(program.outbox->isKeptOnDisk());
    EXPECT_FALSE(problems.isEmpty());
    ASSERT_TRUE(server.goOnline());
    program.outbox->tryNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.outbox->isIdle(); }, otherProcessWait));
    EXPECT_EQ(sentTexts(chat), QStringList{"in memory"});
}

} // namespace
} // namespace corvane::test
