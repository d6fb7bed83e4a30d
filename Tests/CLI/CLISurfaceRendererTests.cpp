/*
 * Checks the two ends of the interactive terminal: how chat messages and their button keyboards
 * turn into printed lines, and how typed bytes turn into lines of input. The renderer tests build
 * a message or keyboard, render it through a callback that collects lines, and compare the whole
 * list, so an extra or missing empty line fails too. The reader test drives one reader through a
 * pipe in a fixed sequence, where each step relies on the bytes left over from the step before.
 */
#include "CLITestSupport.h"
#include "Commands/ProjectPanels.h"
#include "Interactive/CLISurfaceRenderer.h"
#include "Interactive/TerminalLineReader.h"
#include "Platform/InMemorySettingsStore.h"
#include "Projects/RemoteProjectStore.h"
#include "Support/AwaitTask.h"

#include <QCoroTask>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;

namespace {

constexpr auto telegramOnly = "(Telegram-only menu — no direct CLI equivalent for this view.)";

// Builds a keyboard from action strings alone. Each string fills both fields of its button, as the
// tests choose hints by action.
BridgeSurfaceKeyboard keyboard(const QList<QStringList>& actionRows) {
    BridgeSurfaceKeyboard result;
    for (const QStringList& actions : actionRows) {
        QList<BridgeSurfaceButton> row;
        for (const QString& action : actions)
            row.append(BridgeSurfaceButton{action, action});
        result.rows.append(row);
    }
    return result;
}

// The renderer exists only while the callback runs and writes into the local list by reference, so
// a callback must not keep it for later.
QStringList printed(const std::function<void(const CLISurfaceRenderer&)>& render) {
    QStringList lines;
    render(CLISurfaceRenderer([&](const QString& line) { lines << line; }));
    return lines;
}

// Buttons are searched row by row, and those without a terminal command, such as paging and
// refreshing, are passed over. With "projects:page:2" and "status:refresh-status" in the first
// row, the hint comes from "model:select:3" in the second. If no button qualifies, the fixed
// Telegram-only line is printed.
TEST(CLISurfaceRendererTest, AKeyboardBecomesOneHintForItsFirstButtonWithATerminalCommand) {
    const struct {
        QList<QStringList> rows;
        QString hint;
    } cases[] = {
        {{{"project:select:0", "project:select:1"}, {"project:page:1"}},
         "Pick with: /project_use <number from the list above>"},
        {{{"project:page:1"}, {"status:refresh"}}, telegramOnly}, // only paging: the first button
        {{{"projects:page:2", "status:refresh-status"}, {"model:select:3"}},
         "Pick with: /set_model <model id from the list above>"},
        // Add and Remove above the list: the list's rows speak for the panel.
        {{{"cmd:add", "cmd:remove-list"}, {"cmd:run:0"}, {"cmd:page:0"}},
         "Pick with: /command_run <number from the list above>"},
        // No command registers a script: the hint says where it is done.
        {{{"cmd:add", "cmd:remove-list"}, {"cmd:page:0"}},
         "Register one with Add on the /scripts panel in the chat or the window."},
        {{{"reasoning:select:low"}, {"reasoning:clear"}},
         "Pick with: /reasoning <minimal|low|medium|high|xhigh|default>"},
        {{{"provider:custom:use:0A1B"}, {"provider:custom:add"}},
         "Pick with: /provider <codex|claude|antigravity>, or /custom_provider use <number from the list "
         "above>"},
        {{{"sandbox:read-only"}}, "Pick with: /set_sandbox <read-only|workspace-write|danger-full-access>"},
        {{{"agent:apply:sandbox:read-only"}},
         "Use the corresponding sub-command directly: /set_model, /reasoning, /set_sandbox."},
        {{{"script:run:4"}}, "Pick with: /command_run <number from the list above>"},
        {{{"llm:add"}}, "Open Local LLM with: /provider local-llm"},
        {{{"agent:select:codex"}}, "Pick with: /provider <codex|claude|local-llm>"},
        {{{"provider:select:ollama"}}, "Pick with: /provider <codex|claude|ollama|litellm>"},
        {{{"usage:show"}}, telegramOnly},
        // An empty project list: its Add button names the command; a list's rows still win over it.
        {{{"project:add"}, {"ui:cancel"}}, "Add one with: /project_add <folder>"},
        {{{"project:add", "project:remove-list"}, {"project:select:0"}, {"project:page:0"}},
         "Pick with: /project_use <number from the list above>"},
    };
    // Each hint follows one empty line. The first row's actions label a failure, so every case
    // needs at least one row.
    for (const auto& test : cases) {
        const auto lines =
            printed([&](const auto& renderer) { renderer.renderKeyboardHint(keyboard(test.rows)); });
        EXPECT_EQ(lines, (QStringList{"", test.hint})) << test.rows.front().join(',').toStdString();
    }
    // A keyboard without buttons prints nothing at all, not even the empty line or the
    // Telegram-only text.
    EXPECT_TRUE(printed([](const auto& renderer) { renderer.renderKeyboardHint(keyboard({{}})); }).isEmpty());
}

// The replacement is printed before the appended messages. Outer white space is trimmed from each
// text, and blank texts print no words of their own.
TEST(CLISurfaceRendererTest, MessagesPrintTrimmedTextAndFollowUpsAfterEmptyLines) {
    BridgeSurfaceMessage onlyFollowUps;
    onlyFollowUps.text = "  \n";
    onlyFollowUps.followUpTexts = {" first ", "", "second\n"};
    BridgeSurfaceMessage withKeyboard;
    withKeyboard.text = "\nProjects:\n1. app\n";
    withKeyboard.keyboard = keyboard({{"project:select:0"}});
    // Set so that the exact comparison below would fail if the reply context ever reached the
    // terminal.
    withKeyboard.replyContext = "not printed";
    BridgeSurfaceActionOutcome outcome;
    outcome.replacement = onlyFollowUps;
    outcome.appended = {withKeyboard};

    // The line break inside "Projects:\n1. app" survives because a text is passed on as one
    // string; only its ends are trimmed.
    EXPECT_EQ(printed([&](const auto& renderer) { renderer.render(outcome); }),
              (QStringList{"", "", "first", "", "second", "", "Projects:\n1. app", "",
                           "Pick with: /project_use <number from the list above>"}));
}

// Nothing can be tapped in a terminal: the empty project list says what can be done there, alone or
// quoted below a lead line, and the chat's own text stays as it is.
TEST(CLISurfaceRendererTest, TheEmptyProjectListSaysWhatCanBeDoneInTheTerminal) {
    InMemorySettingsStore settings;
    const RemoteProjectStore store{settings, QString()};
    const BridgeSurfaceMessage panel = projectsPanelMessage(store, 0);
    // The terminal wording replaces exactly this chat sentence. If the panel's text changes, the
    // test stops here and points at the cause, before the rendered lines are compared.
    ASSERT_EQ(panel.text, "No projects found. Tap Add or run Codex once in your project.");
    BridgeSurfaceMessage below = panel;
    // The sentence now stands at the end of a longer text, so the renderer has to replace it in
    // place and keep the lead line.
    below.text = "Select a project to list scripts.\n\n" + panel.text;
    const QString line = "No projects found. Add your project's folder, or run Codex once in it.";
    const QString hint = "Add one with: /project_add <folder>";

    EXPECT_EQ(printed([&](const auto& renderer) { renderer.renderMessage(panel); }),
              (QStringList{"", line, "", hint}));
    EXPECT_EQ(printed([&](const auto& renderer) { renderer.renderMessage(below); }),
              (QStringList{"", "Select a project to list scripts.\n\n" + line, "", hint}));
}

// The order of reads and writes matters throughout: one write may hold several lines, and one line
// may need several writes.
TEST(TerminalLineReaderTest, LinesComeOneAtATimeAcrossReadsUntilTheEnd) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    TerminalLineReader reader(fds[0]);
    const QByteArray word = "caf\xc3\xa9";
    // These 18 bytes hold two whole lines and the start of a third, cut between the two bytes of
    // "é". The carriage return before the first line end must not show up in the result.
    ASSERT_EQ(::write(fds[1], "first\r\nsecond\ncaf\xc3", 18), 18);
    EXPECT_EQ(awaitTask(reader.readLine()), (TerminalInput{TerminalInput::Kind::line, "first"}));
    EXPECT_EQ(awaitTask(reader.readLine()), (TerminalInput{TerminalInput::Kind::line, "second"}));

    auto split = reader.readLine(); // waits: half a character and no line end yet
    EXPECT_TRUE(reader.isWaiting());
    // Completes the character and its line, and leaves "last" without a line end for the steps
    // that follow. Decoding before the line was whole would have spoiled the split character.
    ASSERT_EQ(::write(fds[1], "\xa9\nlast", 6), 6);
    EXPECT_EQ(awaitTask(std::move(split)),
              (TerminalInput{TerminalInput::Kind::line, QString::fromUtf8(word)}));

    // "last" has been written but has no line end, so this read is still waiting when interrupt()
    // completes it.
    auto interrupted = reader.readLine();
    reader.interrupt();
    EXPECT_EQ(awaitTask(std::move(interrupted)), (TerminalInput{TerminalInput::Kind::interrupted}));

    ::close(fds[1]);
    // Once the writing end is closed, the unfinished text counts as a line. It also shows that the
    // interruption did not discard it; only the next read reports the end of input.
    EXPECT_EQ(awaitTask(reader.readLine()), (TerminalInput{TerminalInput::Kind::line, "last"}));
    EXPECT_EQ(awaitTask(reader.readLine()), (TerminalInput{TerminalInput::Kind::endOfInput}));
    ::close(fds[0]);
}

} // namespace
