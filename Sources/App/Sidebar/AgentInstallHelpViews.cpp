#include "Sidebar/AgentInstallHelpViews.h"

#include "Kit/CorvaneSectionHeader.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/DesktopOpener.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"
#include "Sidebar/CLIInstallCommandBlock.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr double installTimeoutSeconds = 600;

// Only what works for a user on Linux without root: npm into ~/.local, as the setup does, or Claude's own
// installer, which puts its program in the same place. Homebrew and the desktop app's bundled CLI are
// other platforms' ways.
const QList<std::pair<CodexInstallMethod, QString>>& codexMethods() {
    static const QList<std::pair<CodexInstallMethod, QString>> methods{{CodexInstallMethod::npm, "npm"}};
    return methods;
}

const QList<std::pair<ClaudeInstallMethod, QString>>& claudeMethods() {
    static const QList<std::pair<ClaudeInstallMethod, QString>> methods{
        {ClaudeInstallMethod::npm, "npm"}, {ClaudeInstallMethod::native, "Native"}};
    return methods;
}

template <typename Method> QString methodText(const QList<std::pair<Method, QString>>& table, Method method) {
    for (const auto& [each, text] : table)
        if (each == method)
            return text;
    return {};
}

template <typename Method>
std::optional<Method> parseMethod(const QList<std::pair<Method, QString>>& table, const QString& raw) {
    for (const auto& [each, text] : table)
        if (text == raw)
            return each;
    return std::nullopt;
}

const QString verify = QStringLiteral("install.step.verify");
const QString install = QStringLiteral("install.step.install");
const QString signIn = QStringLiteral("install.step.signIn");
const QString signInTerminal = QStringLiteral("install.step.signInTerminal");

} // namespace

QString toString(CodexInstallMethod method) {
    return methodText(codexMethods(), method);
}

QString toString(ClaudeInstallMethod method) {
    return methodText(claudeMethods(), method);
}

std::optional<CodexInstallMethod> parseCodexInstallMethod(const QString& raw) {
    return parseMethod(codexMethods(), raw);
}

std::optional<ClaudeInstallMethod> parseClaudeInstallMethod(const QString& raw) {
    return parseMethod(claudeMethods(), raw);
}

// npm's global prefix on Debian is /usr, which only root may write: the user's own prefix, ~/.local,
// needs no sudo. Its bin folder is not on every login shell's search path, so the steps that follow name
// the program by where the install put it.
QList<InstallStep> codexInstallSteps(CodexInstallMethod method) {
    switch (method) {
    case CodexInstallMethod::npm:
        return {{install, "npm install --global --prefix ~/.local @openai/codex", true},
                {verify, "~/.local/bin/codex --version"},
                {signIn, "~/.local/bin/codex login"}};
    }
    return {};
}

QList<InstallStep> claudeInstallSteps(ClaudeInstallMethod method) {
    // Claude's sign-in is its interactive session: it needs a terminal, which a run from the window has
    // not, so that step is there to copy.
    const InstallStep claudeSignIn{signInTerminal, "~/.local/bin/claude", false, false};
    switch (method) {
    case ClaudeInstallMethod::npm:
        return {{install, "npm install --global --prefix ~/.local @anthropic-ai/claude-code", true},
                {verify, "~/.local/bin/claude --version"},
                claudeSignIn};
    case ClaudeInstallMethod::native:
        // The script comes over https only: curl refuses any other scheme, redirects included. It installs
        // into ~/.local/bin as well.
        return {{install, "curl -fsSL --proto '=https' https://claude.ai/install.sh | bash", true},
                {verify, "~/.local/bin/claude --version"},
                claudeSignIn};
    }
    return {};
}

QList<InstallStep> antigravityInstallSteps() {
    // The program comes from the download page (the button above the steps); what is left to run here is
    // the check that it is on the search path, which refreshes the tools when it passes.
    return {{verify, "agy --version", true}};
}

AgentInstallHelpView::AgentInstallHelpView(Agent agent, std::function<void()> onInstallFinished,
                                           QWidget* parent)
    : QWidget(parent), m_agent(agent), m_onInstallFinished(std::move(onInstallFinished)),
      m_steps(new QVBoxLayout) {
    setObjectName(QStringLiteral("installHelp"));
    setFixedWidth(470);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(10);
    const QString eyebrow = localizedText(QStringLiteral("install.eyebrow"));
    QString title, subtitle, note;
    switch (agent) {
    case Agent::codex:
        title = QStringLiteral("Codex CLI");
        subtitle = localizedText(QStringLiteral("install.codex.subtitle"));
        note = localizedText(QStringLiteral("install.codex.after"));
        break;
    case Agent::claude:
        title = QStringLiteral("Claude CLI");
        subtitle = localizedText(QStringLiteral("install.claude.subtitle"));
        note = localizedText(QStringLiteral("install.claude.after"));
        break;
    case Agent::antigravity:
        title = QStringLiteral("Antigravity CLI");
        subtitle = QStringLiteral("Install Google's Antigravity CLI, then verify the binary name.");
        note = QStringLiteral(
            "After installation and sign-in, refresh tools and select Antigravity from /provider.");
        break;
    }
    layout->addWidget(new CorvaneSectionHeader(eyebrow, title, subtitle));

    if (agent == Agent::antigravity) {
        auto* download = new QPushButton(QStringLiteral("Open Antigravity CLI download page"));
        download->setObjectName(QStringLiteral("antigravityDownload"));
        download->setIcon(SymbolIcons::icon(QStringLiteral("safari"),
                                            CorvaneTheme::color(CorvaneTheme::Colour::ink, this)));
        connect(download, &QPushButton::clicked, this, [] {
            openWithDesktop(QUrl(QStringLiteral("https://antigravity.google/product/antigravity-cli")));
        });
        layout->addWidget(download, 0, Qt::AlignLeft);
    } else if ((agent == Agent::codex ? codexMethods().size() : claudeMethods().size()) > 1) {
        auto* picker = new QWidget;
        picker->setObjectName(QStringLiteral("installMethod"));
        picker->setAccessibleName(localizedText(QStringLiteral("install.method")));
        auto* segments = new QHBoxLayout(picker);
        segments->setContentsMargins(0, 0, 0, 0);
        segments->setSpacing(0);
        auto* group = new QButtonGroup(picker);
        QStringList raws;
        if (agent == Agent::codex)
            for (const auto& [method, text] : codexMethods())
                raws << text;
        else
            for (const auto& [method, text] : claudeMethods())
                raws << text;
        for (const QString& raw : raws) {
            auto* segment = new QPushButton(raw);
            segment->setObjectName(QStringLiteral("method.") + raw);
            segment->setCheckable(true);
            group->addButton(segment);
            segments->addWidget(segment);
            connect(segment, &QPushButton::clicked, this, [this, raw] { selectMethod(raw); });
        }
        segments->addStretch(1);
        layout->addWidget(picker);
    }
    m_steps->setSpacing(8);
    layout->addLayout(m_steps);
    auto* closing = new QLabel(note);
    closing->setObjectName(QStringLiteral("installNote"));
    closing->setWordWrap(true);
    closing->setFont(Typography::caption());
    Typography::setColour(closing, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this));
    layout->addWidget(closing);

    if (agent == Agent::antigravity)
        showSteps(antigravityInstallSteps());
    else
        selectMethod(QStringLiteral("npm"));
}

void AgentInstallHelpView::selectMethod(const QString& raw) {
    if (m_agent == Agent::codex) {
        const auto method = parseCodexInstallMethod(raw);
        if (!method)
            return;
        m_method = raw;
        showSteps(codexInstallSteps(*method));
    } else if (m_agent == Agent::claude) {
        const auto method = parseClaudeInstallMethod(raw);
        if (!method)
            return;
        m_method = raw;
        showSteps(claudeInstallSteps(*method));
    }
    if (auto* segment = findChild<QPushButton*>(QStringLiteral("method.") + raw))
        segment->setChecked(true);
}

QList<CLIInstallCommandBlock*> AgentInstallHelpView::blocks() const {
    QList<CLIInstallCommandBlock*> found;
    for (int i = 0; i < m_steps->count(); ++i)
        if (auto* block = qobject_cast<CLIInstallCommandBlock*>(m_steps->itemAt(i)->widget()))
            found << block;
    return found;
}

void AgentInstallHelpView::showSteps(const QList<InstallStep>& steps) {
    // The blocks of the method left behind go with their state; a run of theirs goes on to its end.
    while (QLayoutItem* item = m_steps->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (const InstallStep& step : steps)
        m_steps->addWidget(
            new CLIInstallCommandBlock(localizedText(step.titleKey), step.command, installTimeoutSeconds,
                                       step.finishesInstall ? m_onInstallFinished : std::function<void()>(),
                                       step.runnable ? CLIInstallCommandBlock::Runnable::yes
                                                     : CLIInstallCommandBlock::Runnable::copyOnly));
    adjustSize();
}

} // namespace corvane
