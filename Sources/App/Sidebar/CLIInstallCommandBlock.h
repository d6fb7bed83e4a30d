#pragma once

#include "Kit/ThemedWidget.h"

#include <functional>
#include <memory>

class QLabel;
class QToolButton;

namespace corvane {

class ShellCommandRunner;
struct ShellCommandResult;
struct ShellCommandRunnerError;

// One titled shell command of the install help, to copy or to run on the spot in a login shell. The
// outcome line is green for exit status 0, orange for any other status (a time-out included) and red when
// the shell could not start. Each block has a runner of its own; a run outlives the block's view and still
// calls `onCompleted` after a success.
class CLIInstallCommandBlock : public ThemedWidget {
    Q_OBJECT
public:
    // Some steps have no meaning on this system (they change files of another platform's folders): they
    // are shown and can be copied, but not run.
    enum class Runnable { yes, copyOnly };

    CLIInstallCommandBlock(QString title, QString command, double timeoutSeconds,
                           std::function<void()> onCompleted = {}, Runnable runnable = Runnable::yes,
                           QWidget* parent = nullptr);
    ~CLIInstallCommandBlock() override;

    const QString& command() const { return m_command; }
    bool isRunning() const { return m_isRunning; }
    bool copied() const { return m_copied; }
    QString resultText() const;
    // green, orange or red; none before the first outcome.
    QString resultTintName() const { return m_resultTint; }

    void copyCommand();
    void runCommand();

signals:
    // The outcome of a run is on screen.
    void finished();

protected:
    void applyTheme(bool dark) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyResult(const ShellCommandResult& result);
    void applyError(const ShellCommandRunnerError& error);
    void showState();

    QString m_title;
    QString m_command;
    double m_timeoutSeconds;
    std::function<void()> m_onCompleted;
    Runnable m_runnable;
    // Shared with a run in flight, which may outlive the view.
    std::shared_ptr<ShellCommandRunner> m_runner;
    bool m_copied = false;
    int m_copyGeneration = 0;
    bool m_isRunning = false;
    QString m_resultText;
    QString m_resultTint;
    QLabel* m_titleLabel;
    QToolButton* m_copy;
    QToolButton* m_run;
    QLabel* m_commandLabel;
    QLabel* m_result;
};

} // namespace corvane
