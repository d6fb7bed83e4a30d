/*
 * Shows one row per agent program with its install state and an info button that opens the install
 * help. The states are not kept here: updateStatuses reads them from the sidebar's Codex status
 * model and tool lookups, turns each into a text with a colour role, and writes it to the row's
 * label. The refresh button and a successful install both call the sidebar's refreshTools, and the
 * rows follow at the next updateStatuses.
 */
#include "Sidebar/ExecutorsPanel.h"

#include "Sidebar/AgentInstallHelpViews.h"

#include "Codex/CodexCLIStatusModel.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"
#include "Sidebar/AgentToolLookups.h"
#include "Sidebar/BridgeSidebarView.h"
#include "Sidebar/SidebarParts.h"
#include "Sidebar/ThemedLabel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {
namespace {

using Colour = CorvaneTheme::Colour;

// The inset well behind each executor row.
class InsetWell : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 14, 14);
        painter.fillPath(path, CorvaneTheme::color(Colour::inset, this));
    }
};

// What a status label shows. The colour is a theme role and not a fixed colour, so the label can
// resolve it for the theme in use.
struct StatusLine {
    QString text;
    Colour colour;
};

// Maps each state of the Codex check to a line: ink when installed, danger when the check failed,
// warning when not installed. Any state not matched above the last return reads as still checking.
StatusLine codexLine(const CodexCLIStatusModel::Status& status) {
    if (const auto* installed = std::get_if<CodexCLIStatusModel::Installed>(&status)) {
        // The version may be absent or an empty string. Both take the shorter text with the path
        // alone, so no gap is left where the version would stand.
        if (installed->version && !installed->version->isEmpty())
            return {localizedText(QStringLiteral("sidebar.codex.installedVersion"), QStringLiteral("App"),
                                  {*installed->version, installed->path}),
                    Colour::ink};
        return {localizedText(QStringLiteral("sidebar.codex.installed"), QStringLiteral("App"),
                              {installed->path}),
                Colour::ink};
    }
    if (const auto* failed = std::get_if<CodexCLIStatusModel::Failed>(&status))
        return {
            localizedText(QStringLiteral("sidebar.status.failed"), QStringLiteral("App"), {failed->message}),
            Colour::danger};
    if (std::holds_alternative<CodexCLIStatusModel::NotInstalled>(status))
        return {localizedText(QStringLiteral("sidebar.codex.notInstalled")), Colour::warning};
    return {localizedText(QStringLiteral("sidebar.codex.checking")), Colour::mutedInk};
}

// The running check is tested first, so a path left from an earlier lookup is not shown while a
// new one is under way. After that, having a path is what counts as installed.
StatusLine lookupLine(const AgentToolLookups::Result& result, const QString& installedKey,
                      const QString& notInstalledKey) {
    if (result.checking)
        return {localizedText(QStringLiteral("sidebar.codex.checking")), Colour::mutedInk};
    if (result.path)
        return {localizedText(installedKey, QStringLiteral("App"), {*result.path}), Colour::ink};
    return {localizedText(notInstalledKey), Colour::warning};
}

// A program's path is one long word: a zero-width space after each slash lets the line wrap there
// instead of widening the column.
QString wrappable(QString text) {
    // The text "/usr/bin/claude" gets three invisible break points, one after each slash. The
    // result is for display only: the added characters would spoil the path if it were used as
    // one.
    return text.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
}

void showLine(ThemedLabel* label, const StatusLine& line) {
    label->setText(wrappable(line.text));
    // The accessible name keeps the text without the zero-width spaces, so assistive tools get the
    // plain path.
    label->setAccessibleName(line.text);
    label->setColourRole(line.colour);
}

} // namespace

// The sidebar must already have its status model and lookups when it creates this panel, because
// the constructor ends by reading both.
ExecutorsPanel::ExecutorsPanel(BridgeSidebarView& sidebar, QWidget* parent)
    : QWidget(parent), m_sidebar(sidebar) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    QFont headingFont = Typography::font(10, Typography::Weight::bold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    header->addWidget(
        new ThemedLabel(localizedText(QStringLiteral("sidebar.executors")), Colour::mutedInk, headingFont));
    header->addStretch(1);
    auto* refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("refreshTools"));
    refresh->setToolTip(localizedText(QStringLiteral("sidebar.refreshTools")));
    refresh->setAccessibleName(localizedText(QStringLiteral("sidebar.refreshTools")));
    refresh->setAutoRaise(true);
    refresh->setFixedSize(30, 30);
    refresh->setCursor(Qt::PointingHandCursor);
    sidebar::setSymbol(refresh, QStringLiteral("arrow.clockwise"), 12);
    // The click goes straight to the sidebar and changes no row here.
    connect(refresh, &QToolButton::clicked, &m_sidebar, &BridgeSidebarView::refreshTools);
    header->addWidget(refresh);
    layout->addLayout(header);

    layout->addWidget(executorRow(QStringLiteral("Codex"), QStringLiteral("codex"), &m_codex,
                                  QStringLiteral("Codex CLI"), AgentInstallHelpView::Agent::codex));
    layout->addWidget(executorRow(QStringLiteral("Claude"), QStringLiteral("claude"), &m_claude,
                                  QStringLiteral("Claude CLI"), AgentInstallHelpView::Agent::claude));
    layout->addWidget(executorRow(QStringLiteral("Antigravity"), QStringLiteral("antigravity"),
                                  &m_antigravity, QStringLiteral("Antigravity CLI"),
                                  AgentInstallHelpView::Agent::antigravity));
    // Has to come after the three executorRow calls, which set the label pointers it writes
    // through.
    updateStatuses();
}

// Builds one row and hands its status label back through the status parameter, so that the same
// code can fill m_codex, m_claude and m_antigravity. The key only goes into object names, such as
// "executorStatus.codex". The row is created without a parent and gets one when the constructor
// adds it to the layout.
QWidget* ExecutorsPanel::executorRow(const QString& title, const QString& key, ThemedLabel** status,
                                     const QString& installTitle, AgentInstallHelpView::Agent agent) {
    auto* row = new InsetWell;
    row->setObjectName(QStringLiteral("executor.") + key);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(
        new ThemedLabel(title, Colour::mutedInk, Typography::font(12, Typography::Weight::bold)));
    *status = new ThemedLabel(QString(), Colour::mutedInk, Typography::caption());
    (*status)->setObjectName(QStringLiteral("executorStatus.") + key);
    (*status)->setWordWrap(true);
    texts->addWidget(*status);
    layout->addLayout(texts, 1);
    auto* info = new QToolButton;
    info->setObjectName(QStringLiteral("executorInfo.") + key);
    info->setAccessibleName(installTitle);
    info->setAutoRaise(true);
    info->setCursor(Qt::PointingHandCursor);
    sidebar::setSymbol(info, QStringLiteral("info.circle"), 13);
    // With the row as context object, the connection ends with the row that the lambda uses as the
    // popover's anchor.
    connect(info, &QToolButton::clicked, row, [this, row, agent] {
        QFrame* frame = sidebar::popover(row, QStringLiteral("installHint"));
        auto* hint = new QVBoxLayout(frame);
        hint->setContentsMargins(0, 0, 0, 0);
        // A fresh view every opening; a successful install refreshes the tool rows and the Codex status.
        QPointer<BridgeSidebarView> sidebar(&m_sidebar);
        hint->addWidget(new AgentInstallHelpView(agent, [sidebar] {
            // An install run can outlast the view that started it, so the sidebar may be gone when
            // this is called.
            if (sidebar)
                sidebar->refreshTools();
        }));
        sidebar::showPopover(frame, row, sidebar::PopoverEdge::below);
    });
    layout->addWidget(info, 0, Qt::AlignTop);
    return row;
}

// Rewrites all three rows from the current states, whichever of them changed, so it can be called
// after any change.
void ExecutorsPanel::updateStatuses() {
    showLine(m_codex, codexLine(m_sidebar.codexStatus().status()));
    const AgentToolLookups& lookups = m_sidebar.toolLookups();
    showLine(m_claude, lookupLine(lookups.claude(), QStringLiteral("sidebar.claude.installed"),
                                  QStringLiteral("sidebar.claude.notInstalled")));
    showLine(m_antigravity, lookupLine(lookups.antigravity(), QStringLiteral("sidebar.antigravity.installed"),
                                       QStringLiteral("sidebar.antigravity.notInstalled")));
}

} // namespace corvane
