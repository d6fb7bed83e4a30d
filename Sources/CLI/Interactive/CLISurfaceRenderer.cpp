#include "Interactive/CLISurfaceRenderer.h"

#include "Vocabulary/BridgeSurfaceKeyboard.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <array>
#include <cstdio>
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

// Looked up from the top: the first prefix that begins the action wins.
constexpr std::array<ButtonHint, 10> buttonHints{{
    {"agent:select:", "Pick with: /agent <codex|claude|local-llm>"},
    {"provider:select:", "Pick with: /provider <codex|claude|ollama|litellm>"},
    {"project:select:", "Pick with: /project_use <number from the list above>"},
    {"model:select:", "Pick with: /set_model <number from the list above>"},
    {"agent:open:", agentSubcommandsHint},
    {"agent:apply:", agentSubcommandsHint},
    {"cmd:run:", commandRunHint},
    {"script:run:", commandRunHint},
    {"sandbox:", "Pick with: /set_sandbox <read-only|workspace-write|danger-full-access>"},
    {"llm:", "Open Local LLM with: /agent local-llm"},
}};

bool isPagingOrRefresh(const QString& actionID) {
    return actionID.contains(QLatin1String(":page:")) || actionID.endsWith(QLatin1String(":refresh")) ||
           actionID.endsWith(QLatin1String(":refresh-status"));
}

void writeToStandardOutput(const QString& line) {
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

CLISurfaceRenderer::CLISurfaceRenderer(std::function<void(const QString&)> writeLine)
    : m_writeLine(writeLine ? std::move(writeLine) : writeToStandardOutput) {}

void CLISurfaceRenderer::render(const BridgeSurfaceActionOutcome& outcome) const {
    if (outcome.replacement)
        renderMessage(*outcome.replacement);
    for (const BridgeSurfaceMessage& message : outcome.appended)
        renderMessage(message);
}

void CLISurfaceRenderer::renderMessage(const BridgeSurfaceMessage& message) const {
    m_writeLine(QString());
    if (const QString text = message.text.trimmed(); !text.isEmpty())
        m_writeLine(text);
    for (const QString& followUp : message.followUpTexts) {
        if (const QString text = followUp.trimmed(); !text.isEmpty()) {
            m_writeLine(QString());
            m_writeLine(text);
        }
    }
    if (message.keyboard)
        renderKeyboardHint(*message.keyboard);
}

void CLISurfaceRenderer::renderKeyboardHint(const BridgeSurfaceKeyboard& keyboard) const {
    const BridgeSurfaceButton* first = nullptr;
    const BridgeSurfaceButton* chosen = nullptr;
    for (const auto& row : keyboard.rows) {
        for (const auto& button : row) {
            if (!first)
                first = &button;
            if (!chosen && !isPagingOrRefresh(button.actionID))
                chosen = &button;
        }
    }
    if (!first)
        return;
    m_writeLine(QString());
    m_writeLine(hintFor((chosen ? chosen : first)->actionID));
}

QString CLISurfaceRenderer::hintFor(const QString& actionID) {
    for (const ButtonHint& row : buttonHints)
        if (actionID.startsWith(QLatin1String(row.prefix)))
            return QString::fromUtf8(row.hint);
    return QStringLiteral("(Telegram-only menu — no direct CLI equivalent for this view.)");
}

} // namespace corvane
