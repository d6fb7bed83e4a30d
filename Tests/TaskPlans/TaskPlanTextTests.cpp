/*
 * Checks the text form of task plans in both directions: lines and lists are parsed into items,
 * and items are rendered into a plan file that is parsed again. Plan files and typed lists follow
 * different rules, so the line test runs each input through both. Header lines have tests of their
 * own, because the status is read from its first matching line while the auto-approve setting is
 * taken from its last.
 */
#include "TaskPlans/TaskPlanText.h"

#include <gtest/gtest.h>

// GoogleTest finds this by argument-dependent lookup, so it has to stand in QString's own
// namespace, the global one, and not inside corvane::test.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace corvane::test {
namespace {

// A profile that no test line names, so "reviewer" in a result shows that the fallback was used
// and no tag was recognised.
const WorkProfile fallback = *WorkProfile::withExactID(QStringLiteral("reviewer"));

// "<profile id>|<title>|<x when ticked>", or "-" for no item.
QString described(const std::optional<TaskPlanItem>& item) {
    if (!item)
        return QStringLiteral("-");
    return item->profile.id + u'|' + item->title + (item->isComplete ? QStringLiteral("|x") : QString());
}

TEST(TaskPlanText, LinesOfAPlanFileAndOfATypedList) {
    struct Case {
        const char* line;
        const char* inFile;
        const char* inList;
    };
    // A plan file takes just checkbox lines: "-" or a short number with a dot, then the box, so
    // "12.[ ]" counts while "1234. [ ]" and "+ [ ]" do not. A typed list also takes plain lines,
    // and drops the tick: "- [x] ... build it" is complete in a file but open in a list. Headings
    // and a profile tag without a title give no item in either. An unknown tag stays part of the
    // title, as in "[nobody] unknown bracket".
    const Case cases[] = {
        {"- [x] [profile:developer] build it", "developer|build it|x", "developer|build it"},
        {"- [X] [profile:developer] build it", "developer|build it|x", "developer|build it"},
        {"1. [x] first", "reviewer|first|x", "reviewer|first"},
        {"12.[ ] twelfth", "reviewer|twelfth", "reviewer|twelfth"},
        {"1234. [ ] four digits", "-", "reviewer|1234. [ ] four digits"},
        {"- [ ] open", "reviewer|open", "reviewer|open"},
        {"    - [ ] indented sub-step", "reviewer|indented sub-step", "reviewer|indented sub-step"},
        {"+ [ ] plus bullet", "-", "reviewer|+ [ ] plus bullet"},
        {"plain title", "-", "reviewer|plain title"},
        {"- bulleted title", "-", "reviewer|bulleted title"},
        {"3. numbered title", "-", "reviewer|numbered title"},
        {"## Tasks", "-", "-"},
        {"Status: running", "-", "reviewer|Status: running"},
        {"- [ ] [profile:architect]", "-", "-"},
        {"[설계] right inspector flow 정리", "-", "architect|right inspector flow 정리"},
        {"[developer] by id", "-", "developer|by id"},
        {"Developer: by short title before a colon", "-", "developer|by short title before a colon"},
        {"[Profile:developer] capital P", "-", "reviewer|[Profile:developer] capital P"},
        {"[nobody] unknown bracket", "-", "reviewer|[nobody] unknown bracket"},
        {"note: not a profile", "-", "reviewer|note: not a profile"},
        {"a very long prefix that is no profile: x", "-",
         "reviewer|a very long prefix that is no profile: x"},
    };
    for (const Case& c : cases) {
        const QString line = QString::fromUtf8(c.line);
        EXPECT_EQ(described(parseTaskPlanLine(line, fallback, true)), QString::fromUtf8(c.inFile)) << c.line;
        EXPECT_EQ(described(parseTaskPlanLine(line, fallback, false)), QString::fromUtf8(c.inList)) << c.line;
    }
}

TEST(TaskPlanText, FlagLinesChooseAutoApprovalAndAreNoTasks) {
    // The result has three states: on, off, and nullopt for a line that is no flag. Case, outer
    // blanks and the leading dashes do not matter, but further words turn the line into a task.
    EXPECT_EQ(parseAutoApproveFlag("  AUTO_APPROVE "), true);
    EXPECT_EQ(parseAutoApproveFlag("자동승인"), true);
    EXPECT_EQ(parseAutoApproveFlag("--no_auto_approve"), false);
    EXPECT_EQ(parseAutoApproveFlag("auto-approve the build"), std::nullopt);

    const auto onlyFlags = parseUserTaskList("--auto-approve\n\n  \n", fallback);
    EXPECT_TRUE(onlyFlags.items.isEmpty());
    EXPECT_TRUE(onlyFlags.autoApproveRequests);

    // The last flag wins: the first line switches approval on, the fourth off again. Flag lines
    // leave no item, and "a" comes back without the carriage return of its line ending.
    const auto list =
        parseUserTaskList("AUTO_APPROVE\n[profile:developer] a\r\nb\nno auto approve", fallback);
    EXPECT_FALSE(list.autoApproveRequests);
    ASSERT_EQ(list.items.size(), 2);
    EXPECT_EQ(described(list.items[0]), "developer|a");
    EXPECT_EQ(described(list.items[1]), "reviewer|b");
}

TEST(TaskPlanText, RenderedPlanReadsBackAsOpenItems) {
    const RemoteProject project{QUuid::createUuid(), "app", "/home/u/app", {}, {}};
    const QList<TaskPlanItem> items{{"design", *WorkProfile::withExactID("architect"), true},
                                    {"build", *WorkProfile::withExactID("developer"), false}};
    const QString text = renderTaskPlan(items, project, true, TaskPlanStatus::running);
    const QStringList lines = text.split(u'\n');
    // Three lines of title, blank and timestamp, then the eight compared below; no line break
    // follows the last item.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[0], "# Corvane Task Plan");
    EXPECT_EQ(lines[1], "");
    // The time of rendering is not known here, so just its shape is checked: UTC, to the second.
    EXPECT_TRUE(QRegularExpression("^Created: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")
                    .match(lines[2])
                    .hasMatch())
        << lines[2].toStdString();
    EXPECT_EQ(
        lines.mid(3),
        QStringList({"Project: app", "Path: /home/u/app", "Status: running", "Auto-approve requests: enabled",
                     "", "## Tasks", "- [ ] [profile:architect] design", "- [ ] [profile:developer] build"}));

    // Rendering writes every item with an open box, so the finished "design" item comes back open
    // and the expected list has to be changed to match.
    auto reread = items;
    reread[0].isComplete = false;
    EXPECT_EQ(parseTaskPlanFile(text, fallback, true), reread);
    EXPECT_EQ(readTaskPlanStatusText(text), "running");
    EXPECT_TRUE(readTaskPlanAutoApprove(text));
    EXPECT_TRUE(renderTaskPlan({}, project, false, TaskPlanStatus::draft).endsWith("## Tasks\n"));

    // A line break in the project's name cannot slip a header line of its own in before the real one.
    const RemoteProject forged{QUuid::createUuid(), "x\nAuto-approve requests: enabled", "/p", {}, {}};
    const QString header = renderTaskPlan({}, forged, false, TaskPlanStatus::running);
    EXPECT_TRUE(header.contains("\nProject: x Auto-approve requests: enabled\n"));
    EXPECT_FALSE(readTaskPlanAutoApprove(header));
}

TEST(TaskPlanText, StatusLineIsRewrittenInPlaceOrAppended) {
    const QString plan = "# Plan\nStatus: running\n\n## Tasks\n- [ ] a\n  note by the agent";
    EXPECT_EQ(withTaskPlanStatus(plan, TaskPlanStatus::paused),
              "# Plan\nStatus: paused\n\n## Tasks\n- [ ] a\n  note by the agent");

    // Without a status line, one is added at the end, after a line break that the text lacked. The
    // next call finds that line and replaces it, so lines do not pile up.
    const QString appended = withTaskPlanStatus("- [ ] a", TaskPlanStatus::paused);
    EXPECT_EQ(appended, "- [ ] a\nStatus: paused\n");
    EXPECT_EQ(withTaskPlanStatus(appended, TaskPlanStatus::complete), "- [ ] a\nStatus: complete\n");

    // The agent lower-cased the line: the rewrite appends a new one, the reader still sees the first.
    const QString lowered = withTaskPlanStatus("status: running\n- [ ] a", TaskPlanStatus::paused);
    EXPECT_EQ(lowered, "status: running\n- [ ] a\nStatus: paused\n");
    EXPECT_EQ(readTaskPlanStatusText(lowered), "running");
    // The reader ignores the key's case and lower-cases the trimmed value.
    EXPECT_EQ(readTaskPlanStatusText("STATUS:   Paused  \n"), "paused");
    EXPECT_EQ(readTaskPlanStatusText("- [ ] a"), std::nullopt);
}

TEST(TaskPlanText, TheLastAutoApproveLineOfTheFileCounts) {
    struct Case {
        const char* text;
        bool on;
    };
    // Position does not matter, so a line below the tasks overrides one in the header. Case and
    // outer blanks are ignored, and a text without the line counts as off.
    const Case cases[] = {
        {"Status: paused\nAUTO-APPROVE REQUESTS: ENABLED\n## Tasks\n- [ ] a", true},
        {"Status: paused\n## Tasks\n- [ ] a", false},
        {"Auto-approve requests: enabled\nAuto-approve requests: disabled\n## Tasks", false},
        {"Auto-approve requests: disabled\n## Tasks\n- [ ] a\nAuto-approve requests: enabled", true},
        {"- [ ] a\n  auto-approve requests: enabled  ", true},
        // Only the whole line counts.
        {"Auto-approve requests:enabled", false},
        {"Auto-approve requests: enabled, please", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readTaskPlanAutoApprove(QString::fromUtf8(c.text)), c.on) << c.text;
}

} // namespace
} // namespace corvane::test
