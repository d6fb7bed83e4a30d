/*
 * Builds a card with a title, a command, copy and run buttons and an outcome line, and carries out
 * both buttons' work. Copying and running record their progress in a few state fields, and
 * showState rebuilds the button texts, the icons and the outcome line from them. A run starts in
 * runCommand as a coroutine and comes back through applyResult or applyError, provided the view
 * still exists. A theme change passes through showState too, because the icons are made in the ink
 * colour of the moment.
 */
#include "Sidebar/CLIInstallCommandBlock.h"

#include "Kit/CorvaneTheme.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"
#include "Process/ShellCommandResult.h"
#include "Process/ShellCommandRunner.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Turns the tint names set by applyResult and applyError into colours. Any other name gives an
// invalid QColor, so showState skips the empty name.
QColor tintColour(const QString& name) {
    if (name == QLatin1String("green"))
        return QColor(QStringLiteral("#2e9d5b"));
    if (name == QLatin1String("orange"))
        return QColor(QStringLiteral("#e07b1a"));
    if (name == QLatin1String("red"))
        return QColor(QStringLiteral("#d63a3a"));
    return {};
}

} // namespace

// The labels are built from m_title and m_command, not from the parameters, which have already
// been moved from by then. This relies on the two strings being declared before the labels in the
// class.
CLIInstallCommandBlock::CLIInstallCommandBlock(QString title, QString command, double timeoutSeconds,
                                               std::function<void()> onCompleted, Runnable runnable,
                                               QWidget* parent)
    : ThemedWidget(parent), m_title(std::move(title)), m_command(std::move(command)),
      m_timeoutSeconds(timeoutSeconds), m_onCompleted(std::move(onCompleted)), m_runnable(runnable),
      m_runner(std::make_shared<ShellCommandRunner>()), m_titleLabel(new QLabel(m_title)),
      m_copy(new QToolButton), m_run(new QToolButton), m_commandLabel(new QLabel(m_command)),
      m_result(new QLabel) {
    setObjectName(QStringLiteral("installCommandBlock"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    m_titleLabel->setObjectName(QStringLiteral("installStepTitle"));
    m_titleLabel->setFont(Typography::font(12, Typography::Weight::bold));
    titleRow->addWidget(m_titleLabel);
    titleRow->addStretch(1);
    for (QToolButton* button : {m_copy, m_run}) {
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setFont(Typography::font(10));
        button->setIconSize(QSize(11, 11));
        titleRow->addWidget(button);
    }
    m_copy->setObjectName(QStringLiteral("installCopy"));
    m_run->setObjectName(QStringLiteral("installRun"));
    layout->addLayout(titleRow);
    // Only once the button has its parent: shown while parentless, it would open as a window of its own,
    // and a new window closes the popup the steps are shown in.
    m_run->setVisible(m_runnable == Runnable::yes);

    m_commandLabel->setObjectName(QStringLiteral("installCommand"));
    // A QLabel otherwise guesses the format, and a command containing something like <name> could
    // be taken for markup and lose text. The outcome line is plain for the same reason.
    m_commandLabel->setTextFormat(Qt::PlainText);
    m_commandLabel->setWordWrap(true);
    m_commandLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_commandLabel->setContentsMargins(10, 10, 10, 10);
    QFont mono = Typography::caption();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    m_commandLabel->setFont(mono);
    layout->addWidget(m_commandLabel);
    m_result->setObjectName(QStringLiteral("installResult"));
    m_result->setTextFormat(Qt::PlainText);
    m_result->setWordWrap(true);
    m_result->setFont(Typography::font(10));
    layout->addWidget(m_result);

    connect(m_copy, &QToolButton::clicked, this, &CLIInstallCommandBlock::copyCommand);
    connect(m_run, &QToolButton::clicked, this, &CLIInstallCommandBlock::runCommand);
    // Gives the buttons their first texts and hides the outcome line, which is still empty.
    showState();
    themeReady();
}

CLIInstallCommandBlock::~CLIInstallCommandBlock() = default;

QString CLIInstallCommandBlock::resultText() const {
    return m_resultText;
}

void CLIInstallCommandBlock::copyCommand() {
    QGuiApplication::clipboard()->setText(m_command);
    m_copied = true;
    const int generation = ++m_copyGeneration;
    // With this block as the context object, the timer's call is dropped if the block is destroyed
    // within the 1200 ms.
    QTimer::singleShot(1200, this, [this, generation] {
        // A second press within the pause does not extend it.
        if (generation == m_copyGeneration || m_copied) {
            m_copied = false;
            showState();
        }
    });
    showState();
}

void CLIInstallCommandBlock::runCommand() {
    // The method is public, so the disabled or hidden button is not enough to keep out a second
    // run or a copy-only step.
    if (m_isRunning || m_runnable != Runnable::yes)
        return;
    m_isRunning = true;
    // Clearing the text hides the previous outcome while the new run is in progress.
    m_resultText.clear();
    showState();
    QPointer<CLIInstallCommandBlock> self(this);
    // The run keeps its own handles: it goes on (and calls onCompleted) after the view is gone.
    [](QPointer<CLIInstallCommandBlock> self, std::shared_ptr<ShellCommandRunner> runner, QString command,
       double timeout, std::function<void()> onCompleted) -> QCoro::Task<void> {
        // Everything the coroutine needs after this suspension is passed as a parameter and so
        // lives in its frame. Lambda captures would not do: they belong to the temporary lambda
        // object, which is gone once runCommand returns.
        const ShellCommandRunner::Outcome outcome = co_await runner->run(command, {}, std::nullopt, timeout);
        // Comes before the check of self, so that a success is reported even when the view has
        // been closed. It also means the callback may itself destroy the view, since self is only
        // tested afterwards.
        if (outcome && outcome->exitCode == 0 && !outcome->timedOut && onCompleted)
            onCompleted();
        if (!self)
            co_return;
        if (outcome)
            self->applyResult(*outcome);
        else
            self->applyError(outcome.error());
    }(self, m_runner, m_command, m_timeoutSeconds, m_onCompleted);
}

// Shows the trimmed output of a success, or the trimmed error text of a failure, with a localized
// sentence when that is empty. For example, status 0 with "ok\n" gives a green "ok", and status
// 127 with nothing on stderr gives an orange message containing 127.
void CLIInstallCommandBlock::applyResult(const ShellCommandResult& result) {
    m_isRunning = false;
    // A run stopped at its time-out never counts as a success, whatever status the shell reported.
    if (result.exitCode == 0 && !result.timedOut) {
        m_resultTint = QStringLiteral("green");
        const QString out = result.stdout.trimmed();
        m_resultText = out.isEmpty() ? localizedText(QStringLiteral("install.done")) : out;
    } else {
        m_resultTint = QStringLiteral("orange");
        const QString err = result.stderr.trimmed();
        m_resultText = err.isEmpty()
                           ? localizedText(QStringLiteral("install.commandFailed"), QStringLiteral("App"),
                                           {QString::number(result.exitCode)})
                           : err;
    }
    showState();
    // Emitted last, so a listener already finds isRunning false and the new resultText.
    emit finished();
}

void CLIInstallCommandBlock::applyError(const ShellCommandRunnerError& error) {
    m_isRunning = false;
    m_resultTint = QStringLiteral("red");
    m_resultText = error.description();
    showState();
    emit finished();
}

// Safe to repeat at any time, as it changes none of the state fields it reads. Whoever changes one
// of them has to call it for the change to appear.
void CLIInstallCommandBlock::showState() {
    const QColor ink = CorvaneTheme::color(CorvaneTheme::Colour::ink, this);
    m_copy->setText(
        localizedText(m_copied ? QStringLiteral("install.copied") : QStringLiteral("install.copy")));
    m_copy->setIcon(
        SymbolIcons::icon(m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), ink));
    m_run->setText(m_isRunning ? QStringLiteral("…") : localizedText(QStringLiteral("install.run")));
    m_run->setIcon(m_isRunning ? QIcon() : SymbolIcons::icon(QStringLiteral("play.fill"), ink));
    m_run->setEnabled(!m_isRunning);
    m_result->setVisible(!m_resultText.isEmpty());
    m_result->setText(m_resultText);
    if (!m_resultTint.isEmpty())
        Typography::setColour(m_result, tintColour(m_resultTint));
}

void CLIInstallCommandBlock::applyTheme(bool dark) {
    Typography::setColour(m_titleLabel, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark));
    Typography::setColour(m_commandLabel, CorvaneTheme::color(CorvaneTheme::Colour::ink, dark));
    showState();
}

void CLIInstallCommandBlock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(CorvaneTheme::color(CorvaneTheme::Colour::border, this), 1));
    painter.setBrush(CorvaneTheme::color(CorvaneTheme::Colour::surface, this));
    // The 1-pixel pen is centred on the path, so half a pixel of inset keeps the border whole: at
    // a width of 200 the path runs from 0.5 to 199.5 and the stroke covers 0 to 200.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(CorvaneTheme::color(CorvaneTheme::Colour::inset, this));
    // The label is a direct child, so its geometry is already in this widget's coordinates. The
    // parent paints first, which puts the well behind the command text.
    painter.drawRoundedRect(QRectF(m_commandLabel->geometry()), 12, 12);
}

} // namespace corvane
