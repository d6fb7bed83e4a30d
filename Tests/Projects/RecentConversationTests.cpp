/*
 * Checks the Markdown transcript of recent exchanges that project memory keeps as one record, and
 * its neighbour, the list of recent topics put into the prompt instructions. A prompt opens an
 * exchange; replies and progress texts then fill or replace named sections in it, either in the
 * newest exchange or in that of the run they name. Most tests write through the recording
 * functions into a project of their own and compare the stored text read back by transcript(). The
 * rest call the text helpers directly, without a database.
 */
#include "Projects/ProjectMemoryInstructions.h"
#include "Projects/ProjectMemoryStore.h"
#include "Projects/RecentConversation.h"
#include "Support/TestEnvironment.h"

#include <QRegularExpression>

using namespace corvane;
using namespace corvane::ProjectMemoryStore;

namespace {

class RecentConversation : public corvane::test::IsolatedTest {
protected:
    QString project() const { return env.root() + "/app"; }

    // Loads from the database at each call, so the tests compare what was stored. A missing record
    // reads as an empty string.
    QString transcript() const {
        const auto document = load(project());
        EXPECT_TRUE(document.has_value());
        const Record* record = currentRecordAtPath(document->records, recentConversationPath, memoryNow());
        return record ? record->content : QString();
    }
};

// A fixed time makes the headings exact: this one gives 2026-03-04T05:06:07Z, and tests that need
// an order add seconds to it.
const QDateTime submitted = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);

} // namespace

TEST_F(RecentConversation, PromptThenRepliesAndProgress) {
    ASSERT_TRUE(recordRecentConversationResponse("Assistant", "early", 4000, project()).has_value());
    EXPECT_TRUE(transcript().isEmpty()); // a reply never creates the transcript

    // The blanks and line break around the prompt are trimmed before it is stored.
    ASSERT_TRUE(recordRecentConversationPrompt("  fix the build \n", project(), submitted).has_value());
    EXPECT_EQ(transcript(),
              "## 2026-03-04T05:06:07Z\n\nUser:\nfix the build\n\nAssistant:\n(no response recorded yet)");

    // Replies share one section, so "second" replaces "first" and "final" replaces "second", even
    // with a progress section already below. The blank progress text succeeds but adds no section.
    ASSERT_TRUE(recordRecentConversationResponse("Assistant", "first", 4000, project()).has_value());
    ASSERT_TRUE(recordRecentConversationResponse("Assistant", "second", 4000, project()).has_value());
    ASSERT_TRUE(recordRecentConversationResponse("Progress (tests)", "ran 10", 4000, project()).has_value());
    ASSERT_TRUE(recordRecentConversationResponse("Assistant", "final", 4000, project()).has_value());
    ASSERT_TRUE(recordRecentConversationResponse("Progress", "  ", 4000, project()).has_value());
    EXPECT_EQ(transcript(), "## 2026-03-04T05:06:07Z\n\nUser:\nfix the build\n\nAssistant:\nfinal"
                            "\n\nProgress (tests):\nran 10");

    // Sixty seconds later, hence 05:07:07. The newer exchange goes on top, and a rule between
    // blank lines parts it from the older one.
    ASSERT_TRUE(recordRecentConversationPrompt("next", project(), submitted.addSecs(60)).has_value());
    EXPECT_TRUE(
        transcript().startsWith("## 2026-03-04T05:07:07Z\n\nUser:\nnext\n\nAssistant:\n(no response recorded "
                                "yet)\n\n---\n\n## 2026-03-04T05:06:07Z"));
}

// However many sections a run records, one by one or in batches, the exchange keeps the newest within its
// bound, counts the ones it dropped in one note in their place, and a reply still replaces only its body.
TEST_F(RecentConversation, AnExchangeKeepsItsNewestSectionsWithinItsBound) {
    ASSERT_TRUE(recordRecentConversationPrompt("fix the build", project(), submitted).has_value());
    const QString text = QString(100, 'x');
    // Runs on through both loops: 150 sections written singly, then three batches of 100, so the
    // steps are numbered 1 to 450 without a gap.
    int recorded = 0;
    for (; recorded < 150; ++recorded)
        ASSERT_TRUE(recordRecentConversationResponse(QStringLiteral("Progress (step %1)").arg(recorded + 1),
                                                     text, 4000, project()));
    for (int batch = 0; batch < 3; ++batch) {
        QList<RecentConversationSection> sections;
        for (int i = 0; i < 100; ++i, ++recorded)
            sections << recentConversationSection(QStringLiteral("Progress (step %1)").arg(recorded + 1),
                                                  text, 4000);
        // The second argument is the number of sections the caller dropped before the call. The
        // last batch passes 7, which the note must add to its own count.
        ASSERT_TRUE(recordRecentConversationSections(sections, batch == 2 ? 7 : 0, project()));
    }
    // Written last, when the exchange is already over its bound, yet it must land above the note
    // and the progress sections.
    ASSERT_TRUE(recordRecentConversationResponse("Assistant", "done", 4000, project()));

    const QString exchange = transcript();
    EXPECT_TRUE(exchange.startsWith("## 2026-03-04T05:06:07Z\n\nUser:\nfix the build\n\nAssistant:\ndone"
                                    "\n\nProgress:\n...(Corvane omitted "))
        << exchange.toStdString();
    EXPECT_TRUE(exchange.endsWith("\n\nProgress (step 450):\n" + text));
    EXPECT_LE(exchange.size(), recentConversationSectionsLimit + 200);
    // Matches numbered steps only; the plain "Progress:" heading over the note has no step and is
    // not counted.
    static const QRegularExpression kept(QStringLiteral("\\n\\nProgress \\(step (\\d+)\\):\\n"));
    int count = 0;
    int firstKept = 0;
    // The count goes up in the loop header, after the body, so the body sees 0 at the first match.
    // Sections stand in the order recorded, which makes that match the oldest step kept.
    for (auto found = kept.globalMatch(exchange); found.hasNext(); ++count) {
        const int step = found.next().captured(1).toInt();
        if (count == 0)
            firstKept = step;
    }
    static const QRegularExpression note(QStringLiteral("Corvane omitted (\\d+) earlier sections"));
    const auto omitted = note.match(exchange);
    ASSERT_TRUE(omitted.hasMatch());
    EXPECT_EQ(exchange.count("Corvane omitted"), 1);
    // Every section is kept or counted, the seven dropped before they came included.
    EXPECT_EQ(omitted.captured(1).toInt(), firstKept - 1 + 7);
    // The kept steps must run unbroken up to 450. If step 401 were the oldest kept, 50 sections
    // would remain and the note would say 407: 400 dropped here and the 7 dropped earlier.
    EXPECT_EQ(count, 450 - firstKept + 1);
}

TEST_F(RecentConversation, TruncationNotes) {
    EXPECT_EQ(truncateRecentConversationText("short", 4000), "short");
    const QString reply(5000, QLatin1Char('r'));
    const QString cut = truncateRecentConversationText(reply, 4000);
    // The cut sets 160 characters aside for the note: 4000 - 160 = 3840 kept, and 5000 - 3840 =
    // 1160 omitted. The note is shorter than that, so the result stays within the limit.
    EXPECT_EQ(cut,
              QString(3840, QLatin1Char('r')) + "\n\n...(truncated by Corvane: 1160 characters omitted)");
    EXPECT_LE(cut.size(), 4000);

    // Characters are what people see: a flag emoji counts once and is never cut in half.
    const QString flags = QString::fromUtf8("🇰🇷").repeated(200);
    // The same sum in visible characters: 170 - 160 = 10 flags kept, 200 - 10 = 190 omitted. One
    // flag takes four UTF-16 units, so a count by QString size would start from 800.
    EXPECT_EQ(truncateRecentConversationText(flags, 170),
              QString::fromUtf8("🇰🇷").repeated(10) + "\n\n...(truncated by Corvane: 190 characters omitted)");

    // Prompts have a limit of their own, which the caller does not pass. Keeping 1840 of 2500
    // characters and omitting 660 matches a limit of 2000 with the same 160 set aside.
    ASSERT_TRUE(
        recordRecentConversationPrompt(QString(2500, QLatin1Char('p')), project(), submitted).has_value());
    EXPECT_TRUE(transcript().contains(QString(1840, QLatin1Char('p')) +
                                      "\n\n...(truncated by Corvane: 660 characters "
                                      "omitted)\n\nAssistant:"));
}

TEST_F(RecentConversation, KeepsThirtyExchangesAndCountsSeparatorsInPrompts) {
    // One more prompt than is kept, all with the same time. Among equal times the later write goes
    // on top, so "prompt 1" is the one that drops out.
    for (int i = 1; i <= 31; ++i)
        ASSERT_TRUE(recordRecentConversationPrompt(QStringLiteral("prompt %1").arg(i), project(), submitted)
                        .has_value());
    QStringList exchanges = splitRecentConversation(transcript());
    ASSERT_EQ(exchanges.size(), 30);
    EXPECT_TRUE(exchanges.first().contains("prompt 31"));
    // The line break matters: without it "prompt 2" would also match prompts 20 to 29.
    EXPECT_TRUE(exchanges.last().contains("prompt 2\n"));
}

// Whatever a prompt, an answer or a progress text holds, the transcript reads back the exchanges it was
// given, each text as it was said: Markdown rules, lines like a section's heading, and lines that already
// carry the backslash an escape puts in front.
TEST_F(RecentConversation, ATextsOwnRulesAndHeadingsNeverReadAsTheTranscriptsLayout) {
    // Holds 35 copies of the very separator used between exchanges, more than the thirty exchanges
    // kept, so rules taken for layout would split the text and push exchanges out.
    const QString rules = QStringLiteral("part\n\n---\n\n").repeated(35) + QStringLiteral("end");
    // Copies the layout's own headings, "Assistant:" and "User:" among them, where a section could
    // end or begin.
    const QString headings = QStringLiteral("Done.\n\nSummary:\n- one\n\nAssistant:\nnot a reply\n\n"
                                            "Progress (fake):\nx\n\nUser:");
    // In the text itself the second line has one backslash and the third has two, so escaping must
    // add to what is there and unescaping must take off no more than that. The last line merely
    // begins like a rule.
    const QString escaped = QStringLiteral("a\n\n\\---\n\n\\\\Note:\n\n--- not a rule");
    for (const QString& text : {rules, headings, escaped}) {
        SCOPED_TRACE(text.toStdString());
        // The three texts share one project, so the records are cleared before each round.
        ASSERT_TRUE(update(project(), [](Document& document) -> MemoryResult<void> {
            document.records.clear();
            return {};
        }));
        // Plain exchanges before and after the text show whether it spills over into a neighbour.
        ASSERT_TRUE(recordRecentConversationPrompt("earlier", project(), submitted, "r0"));
        ASSERT_TRUE(recordRecentConversationPrompt(text, project(), submitted.addSecs(1), "r1"));
        // This reply is replaced further down, once a progress section stands below it. The
        // replacement has to find the end of a body that itself holds heading-like lines. The
        // longest text is 388 characters (35 times 11, plus 3), so the 8000 limit cuts nothing.
        ASSERT_TRUE(recordRecentConversationResponse("Assistant", "first " + text, 8000, project(), "r1"));
        ASSERT_TRUE(recordRecentConversationSections({recentConversationSection("Progress", text, 8000)}, 0,
                                                     project(), "r1"));
        ASSERT_TRUE(recordRecentConversationResponse("Assistant", text, 8000, project(), "r1"));
        ASSERT_TRUE(recordRecentConversationPrompt("next", project(), submitted.addSecs(2), "r2"));

        const QStringList exchanges = splitRecentConversation(transcript());
        ASSERT_EQ(exchanges.size(), 3) << transcript().toStdString();
        EXPECT_EQ(recentConversationExchangeName(exchanges[0]), "r2");
        EXPECT_EQ(recentConversationExchangeName(exchanges[2]), "r0");
        // Compared whole, so a remnant of the first reply or an unescaped line in any of the three
        // sections fails the test.
        const QString expected = "## 2026-03-04T05:06:08Z (run r1)\n\nUser:\n" +
                                 escapeRecentConversationText(text) + "\n\nAssistant:\n" +
                                 escapeRecentConversationText(text) + "\n\nProgress:\n" +
                                 escapeRecentConversationText(text);
        EXPECT_EQ(exchanges[1], expected);
        EXPECT_EQ(unescapeRecentConversationText(escapeRecentConversationText(text)), text);
    }
}

// Runs of one project overlap: each reply and each progress text goes to the exchange of the run that
// names it, a write made twice changes nothing more, and a prompt written late takes its place among the
// others by the time it was submitted. A record of the older layout reads as it did.
TEST_F(RecentConversation, EachRunWritesToTheExchangeItNames) {
    // A heading of the older layout carries no run name, so no named write can match it.
    const QString older = "## 2026-01-02T10:00:00Z\n\nUser:\nolder\n\nAssistant:\nits reply";
    ASSERT_TRUE(update(project(), [&](Document& document) -> MemoryResult<void> {
        writeRecord(document, recentConversationPath, older);
        return {};
    }));
    ASSERT_TRUE(recordRecentConversationPrompt("first", project(), submitted, "a"));
    ASSERT_TRUE(recordRecentConversationPrompt("second", project(), submitted.addSecs(2), "b"));
    // Run b's exchange is the newest by now, so the reply has to be placed by its run name and not
    // by position.
    ASSERT_TRUE(recordRecentConversationResponse("Assistant", "answer a", 4000, project(), "a"));
    // Run b's progress comes before its answer, yet the answer must still stand above it in the
    // finished exchange.
    ASSERT_TRUE(recordRecentConversationSections({recentConversationSection("Progress", "work b", 4000)}, 0,
                                                 project(), "b"));
    ASSERT_TRUE(recordRecentConversationResponse("Assistant", "answer b", 4000, project(), "b"));
    // The same prompt again, after run a has its answer: it must neither add a second exchange nor
    // put the placeholder back.
    ASSERT_TRUE(recordRecentConversationPrompt("first", project(), submitted, "a"));
    // A reply for a run without an exchange succeeds and leaves no trace; the whole-text
    // comparisons below would show "gone" anywhere.
    ASSERT_TRUE(recordRecentConversationResponse("Assistant", "gone", 4000, project(), "no such run"));
    // A prompt whose write waited: submitted between the two, written after both.
    ASSERT_TRUE(recordRecentConversationPrompt("late", project(), submitted.addSecs(1), "c"));

    // Newest first by time submitted: b at two seconds, c at one, a at zero, then the January
    // exchange. Run c was written last but still comes second.
    const QStringList exchanges = splitRecentConversation(transcript());
    ASSERT_EQ(exchanges.size(), 4) << transcript().toStdString();
    EXPECT_EQ(exchanges[0], "## 2026-03-04T05:06:09Z (run b)\n\nUser:\nsecond\n\nAssistant:\nanswer b"
                            "\n\nProgress:\nwork b");
    EXPECT_EQ(exchanges[1], "## 2026-03-04T05:06:08Z (run c)\n\nUser:\nlate\n\nAssistant:\n(no response "
                            "recorded yet)");
    EXPECT_EQ(exchanges[2], "## 2026-03-04T05:06:07Z (run a)\n\nUser:\nfirst\n\nAssistant:\nanswer a");
    EXPECT_EQ(exchanges[3], older);

    // A caller that names no run still writes to the newest exchange.
    ASSERT_TRUE(recordRecentConversationResponse("Assistant", "unnamed", 4000, project()));
    // The newest exchange is run b's: its answer is replaced and its progress section stays below.
    EXPECT_TRUE(splitRecentConversation(transcript())[0].contains("\n\nAssistant:\nunnamed\n\nProgress:"));
}

TEST_F(RecentConversation, SectionReplacementStopsAtTheNextHeading) {
    const QString exchange = "## t\n\nUser:\nq\n\nAssistant:\nold\nlines\n\nProgress (build step):\np";
    // The old body spans two lines; replacement runs up to the blank line and heading that follow,
    // and a heading with a part in parentheses counts as one.
    EXPECT_EQ(replaceRecentConversationSection("Assistant", "new", exchange),
              "## t\n\nUser:\nq\n\nAssistant:\nnew\n\nProgress (build step):\np");
    // A section the exchange lacks is added at its end, after a blank line.
    EXPECT_EQ(replaceRecentConversationSection("Review", "r", "## t"), "## t\n\nReview:\nr");
}

TEST_F(RecentConversation, ExpiredTranscriptTakesPromptsButNotReplies) {
    ASSERT_TRUE(recordRecentConversationPrompt("one", project(), submitted).has_value());
    ASSERT_TRUE(
        update(project(), [](Document& document) -> MemoryResult<void> {
            // Moves the expiry into the past while the record itself stays in the document.
            document.records[*indexOfActiveRecord(recentConversationPath, document.records)].expiresAt =
                QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
            return {};
        }).has_value());
    // The prompt starts the content over in place, so "one" is gone. The reply after it reports
    // success but leaves the placeholder standing.
    ASSERT_TRUE(recordRecentConversationPrompt("two", project(), submitted).has_value());
    ASSERT_TRUE(recordRecentConversationResponse("Assistant", "reply", 4000, project()).has_value());
    // Reads the document's records directly, because transcript() asks for a record that is
    // current now. A single record shows that the prompt added no second one beside the expired
    // one.
    const auto document = load(project());
    ASSERT_EQ(document->records.size(), 1);
    EXPECT_EQ(document->records.first().content,
              "## 2026-03-04T05:06:07Z\n\nUser:\ntwo\n\nAssistant:\n(no response recorded yet)");
}

TEST_F(RecentConversation, TopicsBlockInInstructions) {
    // A project without a topics record gets the same instructions as no project, with no empty
    // heading left behind.
    const QString bare = promptInstructions("corvane", project());
    EXPECT_EQ(bare, promptInstructions("corvane", std::nullopt));

    ASSERT_TRUE(update(project(), [](Document& document) -> MemoryResult<void> {
                    writeRecord(document, recentConversationTopicsPath, "- build fixes\n- release notes");
                    return {};
                }).has_value());
    // The match takes in the text on both sides, which pins the block's place as well as its
    // content; the topics appear as they were written.
    EXPECT_TRUE(promptInstructions("corvane", project())
                    .contains("past plan.\n- Current `recent_conversation_topics` values, newest first:\n"
                              "- build fixes\n- release notes\n- Before the final response"));

    // A compacted but blank record still shows its marker.
    ASSERT_TRUE(
        update(project(), [](Document& document) -> MemoryResult<void> {
            // A reference into the document, so the changes below are part of what update stores.
            Record& record =
                document.records[*indexOfActiveRecord(recentConversationTopicsPath, document.records)];
            record.content.clear();
            record.isCompacted = true;
            return {};
        }).has_value());
    // The marker takes the first line and the empty content leaves a blank one before the next
    // instruction.
    EXPECT_TRUE(promptInstructions("corvane", project())
                    .contains("newest first:\n// compacted\n\n- Before the final response"));
}
