#pragma once

#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace corvane {

class CLIInstallCommandBlock;

enum class CodexInstallMethod { npm };
enum class ClaudeInstallMethod { npm, native };

QString toString(CodexInstallMethod method);
QString toString(ClaudeInstallMethod method);
std::optional<CodexInstallMethod> parseCodexInstallMethod(const QString& raw);
std::optional<ClaudeInstallMethod> parseClaudeInstallMethod(const QString& raw);

// One step of an install help: its title key, the command, whether success refreshes the tools, and
// whether it can run here at all.
struct InstallStep {
    QString titleKey;
    QString command;
    bool finishesInstall = false;
    bool runnable = true;
};

QList<InstallStep> codexInstallSteps(CodexInstallMethod method);
QList<InstallStep> claudeInstallSteps(ClaudeInstallMethod method);
QList<InstallStep> antigravityInstallSteps();

// The help that installs, verifies and signs in to one agent CLI: a header, the method picker (where an
// agent has more than one way to install here), the step blocks of the chosen method and a closing note.
// Every opening starts with npm.
class AgentInstallHelpView : public QWidget {
    Q_OBJECT
public:
    enum class Agent { codex, claude, antigravity };

    AgentInstallHelpView(Agent agent, std::function<void()> onInstallFinished, QWidget* parent = nullptr);

    Agent agent() const { return m_agent; }
    // The raw value of the method shown ("npm", "Native"); empty for Antigravity.
    QString selectedMethod() const { return m_method; }
    void selectMethod(const QString& raw);
    QList<CLIInstallCommandBlock*> blocks() const;

private:
    void showSteps(const QList<InstallStep>& steps);

    Agent m_agent;
    std::function<void()> m_onInstallFinished;
    QString m_method;
    QVBoxLayout* m_steps;
};

} // namespace corvane
