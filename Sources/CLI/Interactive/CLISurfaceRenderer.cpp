#include "Interactive/CLISurfaceRenderer.h"

#include "Vocabulary/BridgeSurfaceKeyboard.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QStringList>

#include <array>
#include <utility>

namespace corvane {

namespace {

struct ButtonHint {
    const char* prefix;
    const char* hint;
};

constexpr auto agentSubcommandsHint =
    "Use the corresponding sub-command directly: /set_model, /reasoning, /set_sandbox.";
constexpr auto commandRunHint = "Pick with: /command_run <number from the list above>";

// Looked up from the top: the first prefix that begins the action wins. Every hint names a command that
// the terminal really has and that does what the button does: /set_model stores whatever it is given, so
// it takes the model's id, not its place in the list; the agent is chosen with /provider.
constexpr std::array<ButtonHint, 13> buttonHints{{
    {"agent:select:", "Pick with: /provider <codex|claude|local-llm>"},
    {"provider:select:", "Pick with: /provider <codex|claude|ollama|litellm>"},
    // The list leads with the built-in agents, which /provider names; what the user registered has a number.
    {"provider:custom:use:",
     "Pick with: /provider <codex|claude|antigravity>, or /custom_provider use <number from the list above>"},
    {"project:select:", "Pick with: /project_use <number from the list above>"},
    {"model:select:", "Pick with: /set_model <model id from the list above>"},
    {"agent:open:", agentSubcommandsHint},
    {"agent:apply:", agentSubcommandsHint},
    {"cmd:run:", commandRunHint},
    {"script:run:", commandRunHint},
    {"sandbox:", "Pick with: /set_sandbox <read-only|workspace-write|danger-full-access>"},
    {"llm:", "Open Local LLM with: /provider local-llm"},
    {"reasoning:", "Pick with: /reasoning <minimal|low|medium|high|xhigh|default>"},
    // The memory panel's buttons are the terminal program's own memory commands, typed in a shell.
    {"memory:", "From a shell: CorvaneCLI memory index, or CorvaneCLI memory export <file>"},
}};

// A panel's Add button speaks for it only when the panel has no row to pick from: an empty list.
constexpr std::array<ButtonHint, 2> addButtonHints{{
    {"project:add", "Add one with: /project_add <folder>"},
    // No command registers a script: the chat's and the window's /scripts panel do it.
    {"cmd:add", "Register one with Add on the /scripts panel in the chat or the window."},
}};

// A line of the chat's text that asks for a tap, in the terminal's words: there is nothing to tap there.
// A whole line is matched, so the wording holds wherever a reply quotes the panel below a lead line.
struct TerminalWording {
    const char* chat;
    const char* terminal;
};

constexpr std::array<TerminalWording, 9> terminalWordings{{
    {"No projects found. Tap Add or run Codex once in your project.",
     "No projects found. Add your project's folder, or run Codex once in it."},
    {"Tap a button to select.", "Pick one with the command below."},
    {"Tap a model to select.", "Pick one with the command below."},
    {"Tap a button to run.", "Run one with the command below."},
    {"Tap Add to register one.", "Register one in the chat or the window, as said below."},
    {"Run /scripts and tap Add to register one.",
     "Register one with Add on the /scripts panel in the chat or the window."},
    {"No project selected. Run /projects and tap one first.",
     "No project selected. Pick one from /projects first."},
    {"Add one with the Add button.", "Add one with: /custom_provider add"},
    {"Tap a provider to use it. Add or remove registered providers from this list.",
     "Pick one with the command below; /custom_provider add or /custom_provider remove <number> changes "
     "the list."},
}};

QString inTerminalWords(const QString& text) {
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        for (const TerminalWording& wording : terminalWordings)
            // The table is UTF-8, as every literal of the tree: a Latin-1 reading would miss any line
            // that holds more than ASCII.
            if (line == QString::fromUtf8(wording.chat))
                line = QString::fromUtf8(wording.terminal);
    return lines.join(u'\n');
}

template <std::size_t count>
const ButtonHint* findHint(const std::array<ButtonHint, count>& table, const QString& actionID) {
    for (const ButtonHint& row : table)
        if (actionID.startsWith(QLatin1String(row.prefix)))
            return &row;
    return nullptr;
}

const ButtonHint* hintRow(const QString& actionID) {
    return findHint(buttonHints, actionID);
}

const ButtonHint* addHintRow(const QString& actionID) {
    return findHint(addButtonHints, actionID);
}

bool isPagingOrRefresh(const QString& actionID) {
    return actionID.contains(QLatin1String(":page:")) || actionID.endsWith(QLatin1String(":refresh")) ||
           actionID.endsWith(QLatin1String(":refresh-status"));
}

} // namespace

CLISurfaceRenderer::CLISurfaceRenderer(std::function<void(const QString&)> writeLine)
    : m_writeLine(std::move(writeLine)) {}

void CLISurfaceRenderer::render(const BridgeSurfaceActionOutcome& outcome) const {
    if (outcome.replacement)
        renderMessage(*outcome.replacement);
    for (const BridgeSurfaceMessage& message : outcome.appended)
        renderMessage(message);
}

void CLISurfaceRenderer::renderMessage(const BridgeSurfaceMessage& message) const {
    m_writeLine(QString());
    if (const QString text = message.text.trimmed(); !text.isEmpty())
        m_writeLine(inTerminalWords(text));
    for (const QString& followUp : message.followUpTexts) {
        if (const QString text = followUp.trimmed(); !text.isEmpty()) {
            m_writeLine(QString());
            m_writeLine(inTerminalWords(text));
        }
    }
    if (message.keyboard)
        renderKeyboardHint(*message.keyboard);
}

void CLISurfaceRenderer::renderKeyboardHint(const BridgeSurfaceKeyboard& keyboard) const {
    // A panel often leads with Add and Remove above its list; the list's rows are what a person picks
    // from, so the first button that has a terminal command speaks for the panel.
    const BridgeSurfaceButton* first = nullptr;
    const BridgeSurfaceButton* firstKept = nullptr;
    const BridgeSurfaceButton* firstWithHint = nullptr;
    const BridgeSurfaceButton* firstAdd = nullptr;
    for (const auto& row : keyboard.rows) {
        for (const auto& button : row) {
            if (!first)
                first = &button;
            if (isPagingOrRefresh(button.actionID))
                continue;
            if (!firstKept)
                firstKept = &button;
            if (!firstWithHint && hintRow(button.actionID))
                firstWithHint = &button;
            if (!firstAdd && addHintRow(button.actionID))
                firstAdd = &button;
        }
    }
    if (!first)
        return;
    const BridgeSurfaceButton* chosen = firstWithHint ? firstWithHint
                                        : firstAdd    ? firstAdd
                                        : firstKept   ? firstKept
                                                      : first;
    m_writeLine(QString());
    m_writeLine(hintFor(chosen->actionID));
}

QString CLISurfaceRenderer::hintFor(const QString& actionID) {
    if (const ButtonHint* row = hintRow(actionID))
        return QString::fromUtf8(row->hint);
    if (const ButtonHint* row = addHintRow(actionID))
        return QString::fromUtf8(row->hint);
    return QStringLiteral("(Telegram-only menu — no direct CLI equivalent for this view.)");
}

} // namespace corvane
