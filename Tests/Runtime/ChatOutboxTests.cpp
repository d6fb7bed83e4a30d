#include "RuntimeTestFixture.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/AppPaths.h"
#include "Platform/InMemorySettingsStore.h"
#include "Platform/UnreadableDataFiles.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/OutboxJournal.h"
#include "Runtime/TelegramFront/StatusPanel.h"
#include "Support/AwaitTask.h"
#include "Telegram/TelegramBotAPI.h"
#include "Telegram/TelegramFrontAdapter.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <csignal>
#include <sys/resource.h>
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
        policy.lookForAbandonedEvery = 100ms;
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
    QStringList journalFiles(const QString& pattern = "*.jsonl") const {
        QStringList files;
        QDirIterator found(env.dataDirectory() + "/telegram-outbox", {pattern}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (found.hasNext())
            files << found.next();
        return files;
    }
    // The texts the journal's records say wait, in their order.
    static QStringList journalTexts(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {"(unreadable)"};
        QList<QPair<qint64, QString>> waiting;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            if (record.contains("put")) {
                const QJsonObject piece = record.value("put").toObject();
                const qint64 number = piece.value("number").toInteger();
                const auto at = std::find_if(waiting.begin(), waiting.end(),
                                             [&](const auto& each) { return each.first == number; });
                if (at != waiting.end() && !record.value("back").toBool())
                    at->second = piece.value("text").toString();
                else if (at != waiting.end())
                    waiting.erase(at);
                if (at == waiting.end() || record.value("back").toBool())
                    waiting.append({number, piece.value("text").toString()});
            } else if (record.contains("done")) {
                waiting.removeIf(
                    [&](const auto& each) { return each.first == record.value("done").toInteger(); });
            }
        }
        QStringList texts;
        for (const auto& each : waiting)
            texts << each.second;
        return texts;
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
    EXPECT_EQ(journalTexts(files.front()), (QStringList{"one", "two"}));
    EXPECT_FALSE(bytes.contains(token.toUtf8()) || files.front().contains(token))
        << "the token is never written";
    // Killed: nothing of the program runs any more, and its journal is all the next one has.
    const QString kept = env.root() + "/kept.jsonl";
    ASSERT_TRUE(QFile::copy(files.front(), kept));
    first.reset();
    QFile::remove(files.front());
    ASSERT_TRUE(QFile::rename(kept, files.front()));

    ASSERT_TRUE(server.goOnline());
    Program next;
    next.outbox->adoptAbandoned(token);
    ASSERT_TRUE(QTest::qWaitFor([&] { return next.outbox->isIdle(); }, otherProcessWait));
    EXPECT_EQ(sentTexts(chat), (QStringList{"one", "two"}));
    for (const QString& file : journalFiles())
        EXPECT_EQ(journalTexts(file), QStringList()) << "nothing is left to send again";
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

// A message whose request went out and whose answer never came (Telegram took it and the answer was
// lost, or the connection was cut after the request) may be in the chat: it is tried again in its place
// until Telegram answers, however often, and what follows waits behind it. Only what Telegram took counts
// as sent.
TEST_F(ChatOutboxTest, APieceWhoseFateIsUnknownIsTriedInItsPlaceUntilTelegramAnswers) {
    const auto isPiece = [](const char* text) {
        return [text](const FakeBotRequest& request) { return request.json.value("text") == text; };
    };
    server.loseReplies({"sendMessage", isPiece("one"), 3});
    server.refuse({"sendMessage", isPiece("two"), 3}, FakeBotReply::dropped());
    Program program;
    QSignalSpy caughtUp(program.outbox.get(), &ChatOutbox::caughtUp);
    for (const char* each : {"one", "two", "three"})
        program.outbox->queue(token, text(chat, QString::fromUtf8(each)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.outbox->isIdle(); }, otherProcessWait));
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(500));
    EXPECT_EQ(sentTexts(chat),
              (QStringList{"one", "one", "one", "one", "two", "two", "two", "two", "three"}));
    QStringList shown;
    for (const auto& message : server.chatMessages(chat))
        shown << message.text;
    EXPECT_EQ(shown, (QStringList{"one", "one", "one", "one", "two", "three"})) << "a repeat, never a hole";
    ASSERT_EQ(caughtUp.size(), 1);
    EXPECT_EQ(caughtUp.front().at(1).toInt(), 3) << "each piece counts once, as Telegram took it";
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
    // The poller's reaching Telegram does not cut a retry_after short: it comes once the outbox waits
    // out the 429 (which it tells at once, the wait being longer than the notice's).
    QSignalSpy stalled(program.outbox.get(), &ChatOutbox::stalled);
    server.refuse({"sendMessage", {}, 1}, FakeBotReply::rateLimited(2));
    program.outbox->queue(token, text(chat, "again"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stalled.isEmpty(); }, otherProcessWait));
    program.outbox->tryNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.outbox->isIdle(); }, otherProcessWait));
    const auto later = server.requests("sendMessage");
    EXPECT_GE(later[3].receivedAt - later[2].receivedAt, 1900ms);
}

// The journal is written the safe way: a link planted at its path is replaced when it is written anew,
// never followed, and what it pointed to stays as it was.
TEST_F(ChatOutboxTest, TheJournalFollowsNoLinkAndIsPrivate) {
    OutboxJournal journal(token);
    OutboxPiece first = text(chat, "first");
    first.number = 1;
    ASSERT_TRUE(journal.put(first));
    const QString victim = env.root() + "/victim";
    ASSERT_TRUE(QFile(victim).open(QIODevice::WriteOnly));
    QFile::remove(journal.path());
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(journal.path()).constData()),
              0);
    OutboxPiece second = text(chat, "second");
    second.number = 2;
    ASSERT_TRUE(journal.rewrite({first, second}));
    ASSERT_TRUE(journal.done(1));
    EXPECT_EQ(QFileInfo(victim).size(), 0);
    EXPECT_EQ(journalTexts(journal.path()), QStringList{"second"});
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
    (void)UnreadableDataFiles::shared().take();
    Program program;
    QSignalSpy problems(program.outbox.get(), &ChatOutbox::problem);
    program.outbox->adoptAbandoned(token);
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.outbox->isIdle(); }, otherProcessWait));
    EXPECT_EQ(sentTexts(chat), QStringList{"kept"});
    // The fronts are told what became of the file: what could be read of it is sent, one record is not.
    const auto told = UnreadableDataFiles::shared().take();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.front().kind, UnreadableDataFiles::Entry::Kind::readInPart);
    EXPECT_EQ(told.front().read, 1);
    EXPECT_EQ(told.front().unread, 1);
    ASSERT_FALSE(problems.isEmpty());
    EXPECT_TRUE(problems.front().at(0).toString().contains("\"chat\""))
        << problems.front().at(0).toString().toStdString();
    QDirIterator aside(*folder, {"left.json.corrupt-*"}, QDir::Files);
    EXPECT_TRUE(aside.hasNext()) << "the file is kept aside";
}

// A journal's record says what the piece said, whatever its texts hold (what JSON escapes, what UTF-8
// writes in two, three or four bytes, half a surrogate pair), and in the bytes a record built through a
// QJsonDocument has: journals written either way read alike.
TEST(OutboxJournalRecordTest, ARecordReadsAsThePieceItWasMadeOf) {
    OutboxPiece plain = text(QStringLiteral("4242"), QStringLiteral("/help"));
    plain.number = 7;
    OutboxPiece everything;
    everything.number = 4000000000;
    everything.identity = QStringLiteral("{a-b}:1");
    everything.chatID = QStringLiteral("-100123");
    everything.kind = OutboxPiece::Kind::edit;
    everything.text = QStringLiteral("quote \" backslash \\ slash / tab \t newline \n return \r ") +
                      QChar(0x08) + QChar(0x0c) + QChar(0x01) + QChar(0x1f) + QChar(0x7f) +
                      QStringLiteral(" é € 😀 ") + QChar(0xd800) + QStringLiteral("x") + QChar(0xdc00);
    everything.replyTo = -5;
    everything.messageID = 1234567890123;
    everything.markup = QJsonObject{
        {"inline_keyboard",
         QJsonArray{QJsonArray{QJsonObject{{"text", "Stop \"now\""}, {"callback_data", "s:1"}}}}}};
    everything.path = QStringLiteral("/tmp/ä b.txt");
    everything.fileName = QStringLiteral("ä b.txt");
    everything.live = true;
    everything.orElseText = QStringLiteral("Stopped.");
    everything.madeAt = 1700000000000;
    everything.held = true;
    everything.tidying = true;
    OutboxPiece document = text(QStringLiteral("1"), {});
    document.kind = OutboxPiece::Kind::document;
    document.path = QStringLiteral("/tmp/log.txt");
    for (const OutboxPiece& piece : {plain, everything, document}) {
        for (const bool toBack : {false, true}) {
            const QByteArray record = piece.journalRecord(toBack);
            QJsonObject built{{"put", piece.toJson()}};
            if (toBack)
                built.insert("back", true);
            EXPECT_EQ(record, QJsonDocument(built).toJson(QJsonDocument::Compact) + '\n');
            ASSERT_TRUE(record.endsWith('\n'));
            QJsonParseError error{};
            const QJsonObject read = QJsonDocument::fromJson(record, &error).object();
            ASSERT_EQ(error.error, QJsonParseError::NoError) << record.toStdString();
            EXPECT_EQ(read.value("back").toBool(), toBack);
            const auto decoded = OutboxPiece::fromJson(read.value("put").toObject());
            ASSERT_TRUE(decoded) << decoded.error().toStdString();
            EXPECT_EQ(decoded->toJson(), piece.toJson()) << record.toStdString();
            EXPECT_EQ(decoded->text.size(), piece.text.size());
        }
    }
}

// Journals of the older formats (a log whose pieces carry no identity, the whole-file journal whose pieces
// carry no number either) are still read, and each of their pieces is known by where it lies: takeovers cut
// short after their own journal got the pieces and before the files they took went (the taker's journal
// written, the files left under a lock that is free again) leave copies that the next start sends once.
TEST_F(ChatOutboxTest, AnOlderJournalTakenOverByTakersCutShortIsSentOnce) {
    const auto folder = OutboxJournal::botFolder(token);
    ASSERT_TRUE(folder);
    QByteArray log;
    for (int i = 1; i <= 3; ++i) {
        QJsonObject piece = text(chat, QStringLiteral("log %1").arg(i)).toJson();
        piece.remove("id");
        piece.insert("number", i);
        log += QJsonDocument(QJsonObject{{"put", piece}}).toJson(QJsonDocument::Compact) + '\n';
    }
    log += "{\"done\":2}\n";
    QJsonArray whole;
    for (const char* each : {"whole 1", "whole 2"}) {
        QJsonObject piece = text(chat, QString::fromUtf8(each)).toJson();
        piece.remove("number");
        whole.append(piece);
    }
    for (const auto& [name, bytes] :
         {std::pair{"/older.jsonl", log},
          std::pair{"/oldest.json", QJsonDocument(QJsonObject{{"pieces", whole}}).toJson()}}) {
        QFile file(*folder + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    for (int taker = 0; taker < 3; ++taker) {
        OutboxJournal cutShort(token);
        const OutboxJournal::Adopted adopted = cutShort.adoptAbandoned();
        ASSERT_EQ(adopted.pieces.size(), 4) << "taker " << taker;
        ASSERT_TRUE(cutShort.rewrite(adopted.pieces));
    }
    ASSERT_EQ(journalFiles().size(), 4);

    Program next;
    next.outbox->adoptAbandoned(token);
    ASSERT_TRUE(QTest::qWaitFor([&] { return next.outbox->isIdle(); }, otherProcessWait));
    QStringList sent = sentTexts(chat);
    sent.sort();
    EXPECT_EQ(sent, (QStringList{"log 1", "log 3", "whole 1", "whole 2"}));
    next.outbox.reset();
    EXPECT_TRUE(journalFiles("*.json*").isEmpty()) << journalFiles("*.json*").join(", ").toStdString();
}

// A takeover whose own journal cannot be written (a full disk: a file-size limit no write passes) keeps
// the files it took where they are: a kill then loses nothing. Once its journal can be written again it
// holds what they held, and they go; each piece reaches the chat once.
TEST_F(ChatOutboxTest, ATakeoverThatCannotWriteItsJournalKeepsTheFilesItTook) {
    server.goOffline();
    {
        Program gone;
        for (const char* each : {"left 1", "left 2"})
            gone.outbox->queue(token, text(chat, QString::fromUtf8(each)));
    }
    const QStringList left = journalFiles();
    ASSERT_EQ(left.size(), 1);
    Program next;
    const auto oldAction = std::signal(SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    rlimit full = oldLimit;
    full.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    next.outbox->adoptAbandoned(token);
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldAction);
    EXPECT_FALSE(next.outbox->isKeptOnDisk());
    EXPECT_EQ(journalTexts(left.front()), (QStringList{"left 1", "left 2"})) << "the files taken went";

    ASSERT_TRUE(server.goOnline());
    next.outbox->tryNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return next.outbox->isIdle(); }, otherProcessWait));
    EXPECT_EQ(sentTexts(chat), (QStringList{"left 1", "left 2"}));
    EXPECT_FALSE(QFile::exists(left.front()));
}

// A program killed while Telegram is down leaves its chat's pieces in the order it would have sent them:
// one held back and let go later keeps the place it was given, one still held keeps its place too, and the
// next program sends them in that order.
TEST_F(ChatOutboxTest, WhatAKilledProgramLeftGoesInTheOrderItWouldHaveSentIt) {
    server.goOffline();
    auto gone = std::make_unique<Program>();
    const auto queue = [&](const char* each, bool held) {
        OutboxPiece piece = text(chat, QString::fromUtf8(each));
        piece.held = held;
        return gone->outbox->queue(token, piece);
    };
    queue("u0", false);
    const quint64 u1 = queue("u1", true);
    queue("still held", true);
    for (const char* each : {"u2", "u3"})
        queue(each, false);
    gone->outbox->release({u1});
    queue("u4", false);
    const QStringList left = journalFiles();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(journalTexts(left.front()), (QStringList{"u0", "u1", "still held", "u2", "u3", "u4"}));
    const QString kept = env.root() + "/kept.jsonl";
    ASSERT_TRUE(QFile::copy(left.front(), kept));
    gone.reset();
    QFile::remove(left.front());
    ASSERT_TRUE(QFile::rename(kept, left.front()));

    ASSERT_TRUE(server.goOnline());
    Program next;
    next.outbox->adoptAbandoned(token);
    ASSERT_TRUE(QTest::qWaitFor([&] { return next.outbox->isIdle(); }, otherProcessWait));
    EXPECT_EQ(sentTexts(chat), (QStringList{"u0", "u1", "still held", "u2", "u3", "u4"}));
}

// Two programs of one bot: when the one whose pieces wait ends (a quit or a kill while Telegram is down),
// the other takes them over as soon as their lock is free, without a start of its own, and sends them
// once. The locks that killed programs left without a journal go.
TEST_F(ChatOutboxTest, TheOtherProgramTakesOverWhatAnEndedProgramLeftOnceItsLockIsFree) {
    const auto folder = OutboxJournal::botFolder(token);
    ASSERT_TRUE(folder);
    QFile stale(*folder + "/left-by-a-kill.lock");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    server.goOffline();
    auto polling = std::make_unique<Program>();
    polling->outbox->queue(token, text(chat, "from the one that ends"));
    Program other;
    other.outbox->queue(token, text("1", "from the other"));
    EXPECT_EQ(other.outbox->waitingPieces().size(), 1) << "a program that runs keeps its own pieces";
    EXPECT_FALSE(QFile::exists(stale.fileName())) << "a lock that guards no journal goes";
    // What the running one makes in a chat is not known here: a lost live message is not looked for by
    // rewriting the bot's messages meanwhile.
    EXPECT_TRUE(other.outbox->othersOfTheBotRun(token));
    polling.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.outbox->waitingPieces().size() == 2; }, otherProcessWait));
    EXPECT_FALSE(other.outbox->othersOfTheBotRun(token));
    ASSERT_TRUE(server.goOnline());
    other.outbox->tryNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.outbox->isIdle(); }, otherProcessWait));
    EXPECT_EQ(sentTexts(chat), QStringList{"from the one that ends"});
}

// A journal that stops taking records (a full disk: here a file-size limit that every write meets) is told
// once, with its folder, and is cut to nothing, so that a later program never sends again what Telegram
// took meanwhile; once it can be written again it holds what waits.
TEST_F(ChatOutboxTest, AJournalThatCannotBeWrittenIsToldOnceAndLeavesNothingToSendAgain) {
    server.goOffline();
    Program program;
    QSignalSpy notKept(program.outbox.get(), &ChatOutbox::notKept);
    for (const char* each : {"a1", "a2", "a3"})
        program.outbox->queue(token, text(chat, QString::fromUtf8(each)));
    const QStringList files = journalFiles();
    ASSERT_EQ(files.size(), 1);
    const auto oldAction = std::signal(SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    rlimit full = oldLimit;
    full.rlim_cur = rlim_t(QFileInfo(files.front()).size());
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    program.outbox->queue(token, text(chat, "a4"));
    const bool keptWhileFull = program.outbox->isKeptOnDisk();
    ASSERT_TRUE(server.goOnline());
    program.outbox->tryNow();
    const bool drained = QTest::qWaitFor([&] { return program.outbox->isIdle(); }, otherProcessWait);
    const QStringList left = journalTexts(files.front());
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldAction);
    ASSERT_TRUE(drained);
    EXPECT_EQ(left, QStringList()) << "a kill now would leave nothing to send twice";
    ASSERT_EQ(notKept.size(), 1);
    EXPECT_EQ(notKept.front().at(0).toString(), QFileInfo(files.front()).absolutePath());
    EXPECT_FALSE(notKept.front().at(1).toString().isEmpty());
    EXPECT_FALSE(keptWhileFull);
    EXPECT_EQ(sentTexts(chat), (QStringList{"a1", "a2", "a3", "a4"}));

    // The disk has room again: the next change writes the journal anew from what waits.
    server.goOffline();
    program.outbox->queue(token, text(chat, "b1"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            program.outbox->queue(token, text("1", "nudge"));
            return program.outbox->isKeptOnDisk();
        },
        otherProcessWait));
    EXPECT_TRUE(journalTexts(files.front()).startsWith("b1"));
}

// A backlog goes at Telegram's pace: in each chat a short burst, then one piece a step (a longer step in a
// group), never faster; a live message beside the queue does not wait for that pace.
TEST_F(ChatOutboxTest, ABacklogGoesAtTelegramsPaceForEachChat) {
    const QString group = "-100";
    server.goOffline();
    Program program;
    ChatOutbox::Policy policy = program.outbox->policy();
    policy.chatBurst = 2;
    policy.chatPace = 300ms;
    policy.groupPace = 900ms;
    program.outbox->setPolicy(policy);
    for (int i = 0; i < 5; ++i) {
        program.outbox->queue(token, text(chat, QString::number(i)));
        program.outbox->queue(token, text(group, QString::number(i)));
    }
    ASSERT_TRUE(server.goOnline());
    program.outbox->tryNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTexts(chat).size() == 3; }, otherProcessWait));
    OutboxPiece live = text(chat, "live");
    live.live = true;
    program.outbox->queue(token, live);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTexts(chat).contains("live"); }, otherProcessWait));
    EXPECT_LT(sentTexts(chat).indexOf("live"), 5) << "the live message went beside the backlog";
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.outbox->isIdle(); }, otherProcessWait));
    for (const auto& [chatID, pace] : {std::pair{chat, 300ms}, std::pair{group, 900ms}}) {
        QList<std::chrono::steady_clock::time_point> at;
        for (const auto& request : server.requests("sendMessage"))
            if (request.json.value("chat_id").toVariant().toString() == chatID &&
                request.json.value("text") != "live")
                at.append(request.receivedAt);
        ASSERT_EQ(at.size(), 5) << chatID.toStdString();
        // Past the burst of two, each piece waits its step: never faster, however fast the chat answers.
        for (qsizetype i = 2; i < at.size(); ++i)
            EXPECT_GE(at[i] - at[0], (i - 1) * pace - 50ms) << chatID.toStdString() << " piece " << i;
    }
    EXPECT_EQ(server.requests("sendMessage").size(), 11) << "nothing tried twice";
}

// Telegram's pace over all chats holds however many chats there are, and its turns go first to a chat that
// was quiet: a reply there takes the next slot, not a place behind every chat that drains a backlog. After
// a 429 the refused piece goes at the end of the wait and the next ones at the chat's pace: no burst right
// after Telegram said "too fast".
TEST_F(ChatOutboxTest, ThePaceOverAllChatsGoesInTurnsAndA429LeavesNoBurst) {
    const auto arrivals = [&](const std::function<bool(const QString&)>& ofChat) {
        QList<std::chrono::steady_clock::time_point> at;
        for (const auto& request : server.requests("sendMessage"))
            if (ofChat(request.json.value("chat_id").toVariant().toString()))
                at.append(request.receivedAt);
        return at;
    };
    {
        Program program;
        ChatOutbox::Policy policy = program.outbox->policy();
        policy.chatPace = 0ms;
        policy.overallBurst = 2;
        policy.overallPace = 300ms;
        program.outbox->setPolicy(policy);
        for (int chatIndex = 0; chatIndex < 6; ++chatIndex)
            program.outbox->queue(token, text(QString::number(500 + chatIndex), "one each"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.outbox->isIdle(); }, otherProcessWait));
        const auto at = arrivals([](const QString&) { return true; });
        ASSERT_EQ(at.size(), 6);
        for (qsizetype i = 2; i < at.size(); ++i)
            EXPECT_GE(at[i] - at[i - 2], 300ms - 50ms)
                << "piece " << i << " went past the pace over all chats";
    }
    server.clearRequests();
    {
        Program program;
        ChatOutbox::Policy policy = program.outbox->policy();
        policy.chatPace = 0ms;
        policy.chatBurst = 1;
        policy.chatPace = 300ms;
        policy.overallBurst = 1;
        policy.overallPace = 50ms;
        program.outbox->setPolicy(policy);
        // Ten chats that would send twice as fast as the pace over all chats allows.
        for (int i = 0; i < 8; ++i)
            for (int chatIndex = 0; chatIndex < 10; ++chatIndex)
                program.outbox->queue(token, text(QString::number(600 + chatIndex), QString::number(i)));
        QStringList went;
        QObject::connect(program.outbox.get(), &ChatOutbox::sending,
                         [&](const QString& chatID) { went << chatID; });
        // Once each has sent: a chat that has not yet is as quiet as the one that comes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QSet<QString>(went.begin(), went.end()).size() == 10; },
                                    otherProcessWait));
        for (int round = 0; round < 5; ++round) {
            const int before = int(went.size());
            ASSERT_TRUE(QTest::qWaitFor([&] { return went.size() >= before + 5; }, otherProcessWait));
            const QString quiet = QString::number(700 + round);
            const qsizetype queuedAt = went.size();
            program.outbox->queue(token, text(quiet, "a reply in a quiet chat"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return went.contains(quiet); }, otherProcessWait));
            EXPECT_EQ(went.indexOf(quiet) - queuedAt, 0)
                << "the quiet chat waited behind pieces of chats that drain";
            // A chat whose piece went lately and that has nothing left is quiet as well: once its own pace
            // allows it (seven turns of the others), its next reply goes first too, not behind the chats
            // whose last piece went before its own.
            program.outbox->queue(token, text("800", "a first reply"));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const QList<OutboxPiece> waiting = program.outbox->waitingPieces();
                    return std::none_of(waiting.cbegin(), waiting.cend(),
                                        [](const OutboxPiece& piece) { return piece.chatID == "800"; });
                },
                otherProcessWait));
            const qsizetype paced = went.size() + 7;
            ASSERT_TRUE(QTest::qWaitFor([&] { return went.size() >= paced; }, otherProcessWait));
            const qsizetype againAt = went.size();
            program.outbox->queue(token, text("800", "a next reply"));
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return went.lastIndexOf("800") >= againAt; }, otherProcessWait));
            EXPECT_EQ(went.lastIndexOf("800") - againAt, 0)
                << "a chat quiet again waited behind pieces of chats that drain";
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.outbox->isIdle(); }, otherProcessWait));
    }
    server.clearRequests();
    {
        server.refuse({"sendMessage", {}, 1}, FakeBotReply::rateLimited(1));
        Program program;
        ChatOutbox::Policy policy = program.outbox->policy();
        policy.chatBurst = 4;
        policy.chatPace = 300ms;
        program.outbox->setPolicy(policy);
        for (int i = 0; i < 5; ++i)
            program.outbox->queue(token, text(chat, QString::number(i)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.outbox->isIdle(); }, otherProcessWait));
        EXPECT_EQ(sentTexts(chat), (QStringList{"0", "0", "1", "2", "3", "4"}));
        const auto at = arrivals([](const QString& chatID) { return chatID == chat; });
        ASSERT_EQ(at.size(), 6);
        EXPECT_GE(at[1] - at[0], 1000ms - 50ms) << "the retry_after was waited out";
        for (qsizetype i = 2; i < at.size(); ++i)
            EXPECT_GE(at[i] - at[i - 1], 300ms - 50ms) << "piece " << i << " went in a burst after the 429";
    }
}

// Deletions that wait in a chat go together, a hundred to a call, and take the place of the edits of their
// messages that wait; a call Telegram refuses for good is tried a message at a time, so that each deletion
// still ends as Telegram has it.
TEST_F(ChatOutboxTest, WaitingDeletionsGoTogetherAndFoldTheEditsOfTheirMessages) {
    Program program;
    ChatOutbox::Policy policy = program.outbox->policy();
    policy.chatPace = 0ms;
    program.outbox->setPolicy(policy);
    QList<qint64> ids;
    for (int i = 0; i < 150; ++i) {
        const auto sent =
            awaitTask(program.outbox->sendMessage(token, chat, QStringLiteral("Queued: %1").arg(i)));
        ASSERT_TRUE(sent && *sent && **sent);
        ids.append((**sent)->messageID);
    }
    server.goOffline();
    program.outbox->queue(token, text(chat, "the answer"));
    OutboxPiece edit;
    edit.chatID = chat;
    edit.kind = OutboxPiece::Kind::edit;
    edit.messageID = ids[3];
    edit.text = "Queued: moved up";
    program.outbox->queue(token, edit);
    for (const qint64 id : ids) {
        OutboxPiece deletion;
        deletion.chatID = chat;
        deletion.kind = OutboxPiece::Kind::deletion;
        deletion.messageID = id;
        program.outbox->queue(token, deletion);
    }
    server.clearRequests();
    ASSERT_TRUE(server.goOnline());
    program.outbox->tryNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.outbox->isIdle(); }, otherProcessWait));
    const auto calls = server.requests("deleteMessages");
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].json.value("message_ids").toArray().size(), 100);
    EXPECT_EQ(calls[1].json.value("message_ids").toArray().size(), 50);
    EXPECT_TRUE(server.requests("deleteMessage").isEmpty());
    EXPECT_TRUE(server.requests("editMessageText").isEmpty()) << "an edit of a message about to go was made";
    EXPECT_EQ(sentTexts(chat), QStringList{"the answer"});
    for (const qint64 id : ids)
        EXPECT_FALSE(server.hasMessage(chat, id)) << id;

    // Refused for good as a whole: each on its own, and one Telegram keeps says what it is told instead.
    QList<qint64> more;
    for (int i = 0; i < 3; ++i) {
        const auto sent =
            awaitTask(program.outbox->sendMessage(token, chat, QStringLiteral("Queued: %1").arg(i)));
        ASSERT_TRUE(sent && *sent && **sent);
        more.append((**sent)->messageID);
    }
    server.goOffline();
    server.refuse({"deleteMessages", {}, 1},
                  FakeBotReply::telegramError(400, "Bad Request: message can't be deleted"));
    server.refuse({"deleteMessage",
                   [&](const FakeBotRequest& request) {
                       return request.json.value("message_id").toInteger() == more[1];
                   },
                   1},
                  FakeBotReply::telegramError(400, "Bad Request: message can't be deleted"));
    QList<quint64> numbers;
    for (const qint64 id : more) {
        OutboxPiece deletion;
        deletion.chatID = chat;
        deletion.kind = OutboxPiece::Kind::deletion;
        deletion.messageID = id;
        if (id == more[1])
            deletion.orElseText = "Ended.";
        numbers.append(program.outbox->queue(token, deletion));
    }
    server.clearRequests();
    ASSERT_TRUE(server.goOnline());
    program.outbox->tryNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.outbox->isIdle(); }, otherProcessWait));
    EXPECT_EQ(server.requests("deleteMessages").size(), 1);
    EXPECT_EQ(server.requests("deleteMessage").size(), 3);
    EXPECT_FALSE(server.hasMessage(chat, more[0]));
    EXPECT_EQ(server.messageText(chat, more[1]), "Ended.");
    EXPECT_FALSE(server.hasMessage(chat, more[2]));
}

// A deletion that edits its message where Telegram keeps it goes alone, since a call for many says it is
// done whatever it skipped (but of a message this program made lately, which Telegram lets it delete); and a
// call for many names each message once, two deletions of one message (its guard let go beside its end)
// alike.
TEST_F(ChatOutboxTest, ADeletionWithAFallbackGoesAloneAndACallForManyNamesEachMessageOnce) {
    // Messages of a program before this one: this one does not know them to be young enough to go.
    QList<qint64> ids;
    {
        Program earlier;
        for (int i = 0; i < 4; ++i) {
            const auto sent =
                awaitTask(earlier.outbox->sendMessage(token, chat, QStringLiteral("Queued: %1").arg(i)));
            ASSERT_TRUE(sent && *sent && **sent);
            ids.append((**sent)->messageID);
        }
    }
    Program program;
    ChatOutbox::Policy policy = program.outbox->policy();
    policy.chatPace = 0ms;
    program.outbox->setPolicy(policy);
    server.keepFromDeletion(chat, ids[1]);
    server.goOffline();
    const quint64 guard = program.outbox->guardLiveMessage(token, chat, ids[2], QString());
    for (const qint64 id : ids) {
        OutboxPiece deletion;
        deletion.chatID = chat;
        deletion.kind = OutboxPiece::Kind::deletion;
        deletion.messageID = id;
        if (id == ids[1])
            deletion.orElseText = "Ended.";
        program.outbox->queue(token, deletion);
    }
    program.outbox->release({guard});
    server.clearRequests();
    ASSERT_TRUE(server.goOnline());
    program.outbox->tryNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.outbox->isIdle(); }, otherProcessWait));
    const auto calls = server.requests("deleteMessages");
    ASSERT_FALSE(calls.isEmpty());
    for (const auto& call : calls) {
        QList<qint64> named;
        for (const QJsonValue& id : call.json.value("message_ids").toArray())
            named.append(id.toInteger());
        EXPECT_EQ(QSet<qint64>(named.cbegin(), named.cend()).size(), named.size()) << call.body.toStdString();
    }
    EXPECT_EQ(server.messageText(chat, ids[1]), "Ended.");
    for (const qint64 id : {ids[0], ids[2], ids[3]})
        EXPECT_FALSE(server.hasMessage(chat, id)) << id;
}

// Deletions that only tidy the chat (notices a cancel made obsolete) wait behind whatever else the chat
// has to send, queued before or after them, in this program or, after a quit, in the next; they all go in
// the end, and one Telegram will not do edits its message instead.
TEST_F(ChatOutboxTest, DeletionsThatOnlyTidyTheChatGoBehindEverythingElseEvenAfterAQuit) {
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "after a quit" : "in the same program");
        // One notice an earlier program made, which Telegram keeps (this one cannot know that it may go
        // with the others), then this program's own.
        QList<qint64> ids;
        {
            Program earlier;
            const auto sent = awaitTask(earlier.outbox->sendMessage(token, chat, "Queued: kept"));
            ASSERT_TRUE(sent && *sent && **sent);
            ids.append((**sent)->messageID);
            server.keepFromDeletion(chat, ids[0]);
        }
        // A hundred and fifty sends at Telegram's pace would take minutes: the pace is not what is tried.
        const auto unpaced = [] {
            auto program = std::make_unique<Program>();
            ChatOutbox::Policy policy = program->outbox->policy();
            policy.chatPace = policy.overallPace = 0ms;
            program->outbox->setPolicy(policy);
            return program;
        };
        auto program = unpaced();
        for (int i = 1; i < 150; ++i) {
            const auto sent =
                awaitTask(program->outbox->sendMessage(token, chat, QStringLiteral("Queued: %1").arg(i)));
            ASSERT_TRUE(sent && *sent && **sent);
            ids.append((**sent)->messageID);
        }
        server.clearRequests();
        server.goOffline();
        for (const qint64 id : ids)
            (void)program->outbox->deleteMessage(token, chat, id, "Ended.", true);
        program->outbox->queue(token, text(chat, "queued before"));
        if (quit) {
            // The next start's own pieces are new; what the quit left is older.
            program.reset();
            program = unpaced();
        }
        program->outbox->queue(token, text(chat, "asked next"));
        ASSERT_TRUE(server.goOnline());
        program->outbox->tryNow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return program->outbox->isIdle(); }, otherProcessWait));

        QStringList calls;
        for (const auto& request : server.requests())
            if (request.method != "getUpdates")
                calls << (request.method == "sendMessage" ? request.json.value("text").toString()
                                                          : request.method);
        // The notices this program made go a hundred to a call, after a quit too; the kept one alone (its
        // first try may have been on its way already, as it was queued), and then says that it ended.
        const std::string told = calls.join(" | ").toStdString();
        EXPECT_EQ(calls.count("deleteMessage"), 1) << told;
        EXPECT_EQ(calls.count("deleteMessages"), 2) << told;
        calls.removeOne("deleteMessage");
        EXPECT_EQ(calls.join(" | ").toStdString(),
                  "queued before | asked next | editMessageText | deleteMessages | deleteMessages")
            << told;
        EXPECT_EQ(server.messageText(chat, ids[0]), "Ended.");
        for (const qint64 id : ids.mid(1))
            EXPECT_FALSE(server.hasMessage(chat, id)) << id;
    }
}

// The start's notice of what the chat sent before it, and the status panel's edits, go through the outbox
// like the answers: flood control and a dropped connection only delay them.
TEST_F(ChatOutboxTest, TheSkippedBacklogNoticeAndTheStatusPanelOutlastAFlood) {
    QJsonObject old = FakeBotAPIServer::message(configuredChat, "/help", 99);
    old.insert("date", QDateTime::currentSecsSinceEpoch() - 60);
    server.queueUpdate(QJsonObject{{"update_id", 7}, {"message", old}});
    const auto isNotice = [](const FakeBotRequest& request) {
        return request.json.value("text").toString().contains("before this bridge started");
    };
    server.refuse({"sendMessage", isNotice, 1}, FakeBotReply::rateLimited(1));
    server.refuse({"sendMessage", isNotice, 1}, FakeBotReply::dropped());
    InMemorySettingsStore settings(configured({{"telegram.chatID", QString::number(configuredChat)}}));
    auto runtime = makeRuntime(settings);
    runtime->startBridge();
    const QString chatID = QString::number(configuredChat);
    const auto notice = [&]() -> std::optional<qint64> {
        for (const auto& message : server.chatMessages(chatID))
            if (message.text.contains("before this bridge started"))
                return message.messageID;
        return std::nullopt;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice().has_value(); }, otherProcessWait));

    // The notice stands in for the chat's status panel, which every answered message refreshes.
    const qint64 panelID = *notice();
    runtime->telegramFrontAdapter().chat(chatID).setStatusPanelMessageID(panelID);
    server.refuse({"editMessageText", {}, 2}, FakeBotReply::rateLimited(1));
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/help", 99));
    const QString panel = runtime->statusPanel().summaryLine();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.messageText(chatID, panelID) == panel; }, otherProcessWait))
        << server.messageText(chatID, panelID).value_or("(gone)").toStdString();
}

// An answer held until its run's live message is deleted, and let go once the deletion is taken, keeps the
// place it was given: answers given after it during the same outage come after it.
TEST_F(ChatOutboxTest, AHeldAnswerLetGoAfterItsDeletionKeepsItsPlace) {
    server.goOffline();
    Program program;
    OutboxPiece first = text(chat, "answer 1");
    first.held = true;
    const quint64 one = program.outbox->queue(token, first);
    OutboxPiece deletion;
    deletion.chatID = chat;
    deletion.kind = OutboxPiece::Kind::deletion;
    deletion.messageID = 7;
    const quint64 deleted = program.outbox->queue(token, deletion);
    [](ChatOutbox* outbox, quint64 deleted, quint64 one) -> QCoro::Task<void> {
        co_await outbox->outcome(deleted);
        outbox->release({one});
    }(program.outbox.get(), deleted, one);
    for (const char* each : {"answer 2", "answer 3", "answer 4"})
        program.outbox->queue(token, text(chat, QString::fromUtf8(each)));
    ASSERT_TRUE(server.goOnline());
    program.outbox->tryNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.outbox->isIdle(); }, otherProcessWait));
    EXPECT_EQ(sentTexts(chat), (QStringList{"answer 1", "answer 2", "answer 3", "answer 4"}));
}

// The journal costs what waits, not what went: past its first megabyte it is written anew once it outgrows
// what waits, so that a day of answers leaves a small file.
TEST_F(ChatOutboxTest, TheJournalIsWrittenAnewOnceItOutgrowsWhatWaits) {
    server.goOffline();
    Program program;
    program.outbox->queue(token, text("1", "waiting"));
    const QStringList files = journalFiles();
    ASSERT_EQ(files.size(), 1);
    const QString answer = QString(1000, QLatin1Char('x'));
    for (int i = 0; i < 3000; ++i)
        program.outbox->withdraw(program.outbox->queue(token, text(chat, answer)));
    qint64 size = 0;
    for (const QString& file : journalFiles())
        size += QFileInfo(file).size();
    EXPECT_LT(size, 2 << 20) << "3 MB of records went through it";
    EXPECT_TRUE(journalTexts(journalFiles().value(0)).contains("waiting"));
}

// A journal removed under the running program (its folder cleaned by hand) is noticed at a later record
// and told, and written anew with what waits, so that a kill afterwards still leaves every piece.
TEST_F(ChatOutboxTest, AJournalRemovedUnderTheProgramIsToldAndWrittenAnew) {
    server.goOffline();
    Program program;
    QSignalSpy notKept(program.outbox.get(), &ChatOutbox::notKept);
    program.outbox->queue(token, text(chat, "before"));
    const QStringList files = journalFiles();
    ASSERT_EQ(files.size(), 1);
    ASSERT_TRUE(QFile::remove(files.front()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            program.outbox->queue(token, text("1", "nudge"));
            return !notKept.isEmpty();
        },
        otherProcessWait));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            program.outbox->queue(token, text("1", "nudge"));
            return program.outbox->isKeptOnDisk() && !journalFiles().isEmpty();
        },
        otherProcessWait));
    ASSERT_EQ(journalFiles().size(), 1);
    // The journal written anew holds what waited before the removal (the chats' pieces in any order among
    // the chats: each chat keeps its own).
    EXPECT_TRUE(journalTexts(journalFiles().front()).contains("before"))
        << journalTexts(journalFiles().front()).join(" | ").toStdString();
}

// What a program that ends leaves for a chat goes before what this program queued there meanwhile: it was
// queued first.
TEST_F(ChatOutboxTest, WhatAnEndedProgramLeftGoesBeforeThisProgramsOwnInTheSameChat) {
    // The ending program's journal, as it leaves it.
    auto ending = std::make_unique<OutboxJournal>(token);
    for (const quint64 number : {1u, 2u}) {
        OutboxPiece piece = text(chat, QStringLiteral("left %1").arg(number));
        piece.number = number;
        ASSERT_TRUE(ending->put(piece));
    }
    // This program's own piece is held (as an answer waits for its live message's deletion) when the other
    // ends: never on its way then, so the order is the queue's alone (a piece already on its way keeps its
    // place at the head).
    Program program;
    OutboxPiece mine = text(chat, "mine");
    mine.held = true;
    const quint64 number = program.outbox->queue(token, mine);
    ending.reset();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return program.outbox->waitingPieces().size() == 3; }, otherProcessWait));
    program.outbox->release({number});
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.outbox->isIdle(); }, otherProcessWait));
    EXPECT_EQ(sentTexts(chat), (QStringList{"left 1", "left 2", "mine"}));
}

// A run of a program that is gone shows nothing any more: its live "..." and progress still waiting are
// left out, its live message in the chat is deleted, and its answer goes.
TEST_F(ChatOutboxTest, AdoptionSendsNoLiveMessageOfADeadRun) {
    server.goOffline();
    {
        Program gone;
        OutboxPiece dots = text(chat, "...");
        dots.live = true;
        gone.outbox->queue(token, dots);
        OutboxPiece progress = text(chat, "Reading the loader");
        progress.kind = OutboxPiece::Kind::edit;
        progress.messageID = 5;
        progress.live = true;
        gone.outbox->queue(token, progress);
        gone.outbox->guardLiveMessage(token, chat, 5, "ended");
        gone.outbox->queue(token, text(chat, "the answer"));
    }
    ASSERT_TRUE(server.goOnline());
    Program next;
    next.outbox->adoptAbandoned(token);
    ASSERT_TRUE(QTest::qWaitFor([&] { return next.outbox->isIdle(); }, otherProcessWait));
    EXPECT_EQ(sentTexts(chat), QStringList{"the answer"});
    EXPECT_TRUE(server.requests("editMessageText").isEmpty());
    ASSERT_EQ(server.requests("deleteMessage").size(), 1);
    EXPECT_EQ(server.requests("deleteMessage").front().json.value("message_id").toInteger(), 5);
}

// What a killed program left in a folder made read-only since (its files and folder immutable) is sent by
// the next program, which keeps its own journal, and the lock it reads under, in the user's state folder;
// and only once: a later start does not send it again, and removes it once the folder can be changed.
TEST_F(ChatOutboxTest, WhatAReadOnlyJournalHoldsIsSentOnce) {
    server.goOffline();
    {
        Program gone;
        gone.outbox->queue(token, text(chat, "kept 1"));
        gone.outbox->queue(token, text(chat, "kept 2"));
    }
    const auto folder = OutboxJournal::botFolder(token);
    ASSERT_TRUE(folder);
    // What chattr says when it is refused: the flag is root's to set (CAP_LINUX_IMMUTABLE) on any file
    // system that keeps it, and some file systems keep none.
    QString refusal;
    const auto immutable = [&](bool on) {
        QProcess chattr;
        chattr.start("chattr", {"-R", on ? "+i" : "-i", *folder});
        const bool started = chattr.waitForStarted(otherProcessWait);
        if (started && chattr.waitForFinished(otherProcessWait) &&
            chattr.exitStatus() == QProcess::NormalExit && chattr.exitCode() == 0)
            return true;
        refusal =
            started ? QString::fromLocal8Bit(chattr.readAllStandardError()) : QStringLiteral("no chattr");
        return false;
    };
    if (!immutable(true)) {
        if (refusal.contains(QLatin1String("Operation not permitted")))
            GTEST_SKIP() << "only root may make a file immutable (chattr +i)";
        if (refusal.contains(QLatin1String("not supported")) ||
            refusal.contains(QLatin1String("Inappropriate ioctl")))
            GTEST_SKIP() << "this file system keeps no immutable flag";
        GTEST_SKIP() << "chattr +i failed: " << refusal.trimmed().toStdString();
    }
    auto writable = qScopeGuard([&] { immutable(false); });
    ASSERT_TRUE(server.goOnline());
    {
        Program next;
        QSignalSpy elsewhere(next.outbox.get(), &ChatOutbox::keptElsewhere);
        next.outbox->adoptAbandoned(token);
        ASSERT_TRUE(QTest::qWaitFor([&] { return next.outbox->isIdle(); }, otherProcessWait));
        EXPECT_EQ(sentTexts(chat), (QStringList{"kept 1", "kept 2"}));
        EXPECT_EQ(elsewhere.size(), 1);
    }
    {
        Program again;
        again.outbox->adoptAbandoned(token);
        again.outbox->queue(token, text(chat, "new"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return again.outbox->isIdle(); }, otherProcessWait));
    }
    EXPECT_EQ(sentTexts(chat), (QStringList{"kept 1", "kept 2", "new"})) << "sent once";
    ASSERT_TRUE(immutable(false));
    {
        Program writableAgain;
        writableAgain.outbox->adoptAbandoned(token);
    }
    EXPECT_TRUE(QDir(*folder).entryList({"*.jsonl"}, QDir::Files).isEmpty());
    EXPECT_EQ(sentTexts(chat), (QStringList{"kept 1", "kept 2", "new"}));
}

// A data folder that cannot hold the journal (a file where its folder goes) leaves it in the user's state
// folder, told once, from where the next program sends it; where no place can hold it the queue is kept in
// memory, still goes, and the outbox says that it is not on disk.
TEST_F(ChatOutboxTest, AFolderThatCannotHoldTheJournalLeavesItElsewhereAndSaysSo) {
    for (const bool nowhere : {false, true}) {
        SCOPED_TRACE(nowhere ? "no place" : "the data folder");
        QStringList blocked{env.dataDirectory() + "/telegram-outbox"};
        if (nowhere)
            blocked << env.home() + "/.local/state/Corvane/telegram-outbox"
                    << *privateTemporaryDirectory() + "/telegram-outbox";
        for (const QString& path : blocked) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            QDir(path).removeRecursively();
            QFile blocker(path); // a file where the folder should be
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        server.goOffline();
        auto program = std::make_unique<Program>();
        QSignalSpy elsewhere(program->outbox.get(), &ChatOutbox::keptElsewhere);
        QSignalSpy notKept(program->outbox.get(), &ChatOutbox::notKept);
        program->outbox->queue(token, text(chat, "kept"));
        program->outbox->queue(token, text(chat, "kept too"));
        EXPECT_EQ(program->outbox->isKeptOnDisk(), !nowhere);
        EXPECT_EQ(notKept.size(), nowhere ? 1 : 0);
        ASSERT_EQ(elsewhere.size(), nowhere ? 0 : 1) << "told once";
        if (!nowhere) {
            EXPECT_EQ(elsewhere.front().at(0).toString(), env.dataDirectory() + "/telegram-outbox");
            EXPECT_TRUE(elsewhere.front().at(1).toString().startsWith(env.home() + "/.local/state/Corvane/"))
                << elsewhere.front().at(1).toString().toStdString();
            QDirIterator kept(env.home() + "/.local/state/Corvane/telegram-outbox", {"*.jsonl"}, QDir::Files,
                              QDirIterator::Subdirectories);
            ASSERT_TRUE(kept.hasNext());
            const QString file = kept.next();
            EXPECT_EQ(QFileInfo(file).permissions() & 0x0077, 0) << "private";
            EXPECT_EQ(journalTexts(file), (QStringList{"kept", "kept too"}));
        }
        // The program ends with the pieces waiting; the next one sends what was kept.
        program.reset();
        ASSERT_TRUE(server.goOnline());
        server.clearRequests();
        Program next;
        next.outbox->adoptAbandoned(token);
        if (nowhere) {
            next.outbox->queue(token, text(chat, "in memory"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return next.outbox->isIdle(); }, otherProcessWait));
            EXPECT_EQ(sentTexts(chat), QStringList{"in memory"});
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return next.outbox->isIdle(); }, otherProcessWait));
            EXPECT_EQ(sentTexts(chat), (QStringList{"kept", "kept too"}));
        }
        for (const QString& path : blocked)
            QFile::remove(path);
    }
}

// The data folder below a home every user may write is a place another user could swap: what waits is
// kept in the private folder instead, told once with why and how to mend it, and nothing of it is left
// below the home.
TEST_F(ChatOutboxTest, WhatWaitsIsNeverKeptWhereAnotherUserCouldSwapItsFolder) {
    ASSERT_TRUE(QDir().mkpath(env.dataDirectory()));
    ASSERT_EQ(::chmod(QFile::encodeName(env.home()).constData(), 0777), 0);
    server.goOffline();
    Program program;
    QSignalSpy elsewhere(program.outbox.get(), &ChatOutbox::keptElsewhere);
    program.outbox->queue(token, text(chat, "kept"));
    program.outbox->queue(token, text(chat, "kept too"));
    EXPECT_TRUE(program.outbox->isKeptOnDisk());
    ASSERT_EQ(elsewhere.size(), 1) << "told once";
    EXPECT_TRUE(elsewhere.front().at(1).toString().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/"))
        << elsewhere.front().at(1).toString().toStdString();
    EXPECT_TRUE(elsewhere.front().at(2).toString().startsWith(env.home() + " is writable by other users"))
        << elsewhere.front().at(2).toString().toStdString();
    QDirIterator underHome(env.home(), {"*.jsonl"}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(underHome.hasNext()) << underHome.next().toStdString();
}

} // namespace
} // namespace corvane::test
