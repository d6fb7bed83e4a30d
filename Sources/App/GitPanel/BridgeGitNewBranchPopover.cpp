/*
 * Builds a popup around one name field and drives it through the functions in its Binding. Edits
 * are written out as they are typed, and confirm checks the state and the name before calling the
 * binding and closing. The optional rules, an allowed empty name and a ref name check, are set
 * after construction. Closing deletes the popover, so a caller must not keep a plain pointer past
 * that point.
 */
#include "GitPanel/BridgeGitNewBranchPopover.h"

#include "Diff/WrappingLabel.h"
#include "Git/GitRefNameCheck.h"
#include "GitPanel/GitPanelColours.h"
#include "Kit/PlainTextLabel.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Kit/WrappedTextFit.h"
#include "Localization/LocalizedText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

// The popup is the label's parent and so owns it. A caller shows it by setting its text and
// calling show.
WrappingLabel* gitRefusalLabel(QWidget* popup, const QString& name) {
    auto* label = new WrappingLabel(QString(), popup);
    label->setObjectName(name);
    label->setFont(Typography::caption());
    // On the popup's own ground, which the desktop's palette gives, not the panel's.
    Typography::setColour(label, GitPanelColours::readableOn(GitPanelColours::systemRed(popup),
                                                             popup->palette().color(QPalette::Window)));
    label->hide();
    return label;
}

BridgeGitNewBranchPopover* BridgeGitNewBranchPopover::forBranch(const BridgeGitBranch& branch,
                                                                Binding binding, QWidget* parent) {
    // The summary is looked up here because it takes the branch name as an argument; the other
    // texts go in as keys and the constructor looks them up.
    const Texts texts{QStringLiteral("gitNewBranchPopover"),
                      QStringLiteral("arrow.triangle.branch"),
                      QStringLiteral("inspector.git.branch.create.fromBranch"),
                      localizedText(QStringLiteral("inspector.git.branch.create.fromBranchSummary"),
                                    QStringLiteral("App"), {branch.name}),
                      QStringLiteral("inspector.git.branch.create.placeholder"),
                      QStringLiteral("inspector.git.branch.create.cancel"),
                      QStringLiteral("inspector.git.branch.create.confirm")};
    return new BridgeGitNewBranchPopover(texts, std::move(binding), parent);
}

BridgeGitNewBranchPopover::BridgeGitNewBranchPopover(const Texts& texts, Binding binding, QWidget* parent)
    : QFrame(parent, Qt::Popup), m_binding(std::move(binding)), m_name(new QLineEdit(this)),
      m_refusal(gitRefusalLabel(this, texts.objectName + QStringLiteral("Refusal"))),
      m_confirm(new QPushButton(localizedText(texts.confirmKey), this)) {
    setObjectName(texts.objectName);
    // Each way out ends in close, which hides the popup and schedules its deletion.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(280);
    keepWrappedTextWhole(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* headerLine = new QHBoxLayout;
    headerLine->setSpacing(6);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(
        SymbolIcons::pixmap(texts.symbol, GitPanelColours::accent(this), 13, devicePixelRatioF()));
    auto* title = new QLabel(localizedText(texts.titleKey), this);
    title->setFont(Typography::font(12, Typography::Weight::bold));
    headerLine->addWidget(symbol);
    headerLine->addWidget(title, 1);
    column->addLayout(headerLine);

    auto* summary = plainTextLabel(texts.summary, this);
    summary->setWordWrap(true);
    summary->setFont(Typography::caption());
    Typography::setColour(summary, GitPanelColours::secondaryInk(this));
    column->addWidget(summary);

    m_name->setObjectName(texts.objectName + QStringLiteral("Name"));
    m_name->setPlaceholderText(localizedText(texts.placeholderKey));
    m_name->setAccessibleName(m_name->placeholderText());
    // Brings back text typed earlier. It does not echo into writeName, since setText does not emit
    // textEdited.
    m_name->setText(m_binding.readName ? m_binding.readName() : QString());
    column->addWidget(m_name);
    column->addWidget(m_refusal);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(localizedText(texts.cancelKey), this);
    cancel->setObjectName(texts.objectName + QStringLiteral("Cancel"));
    m_confirm->setObjectName(texts.objectName + QStringLiteral("Confirm"));
    m_confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    // textEdited fires for the user's typing alone. The text is handed over untrimmed, and an
    // earlier refusal goes away because it spoke of the old name.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_binding.writeName)
            m_binding.writeName(text);
        m_refusal->hide();
        refreshEnabling();
    });
    // Return is connected by hand because a default button answers it only inside a QDialog, and
    // this is a QFrame.
    connect(m_name, &QLineEdit::returnPressed, this, &BridgeGitNewBranchPopover::confirm);
    connect(m_confirm, &QPushButton::clicked, this, &BridgeGitNewBranchPopover::confirm);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    refreshEnabling();
    m_name->setFocus();
}

void BridgeGitNewBranchPopover::refreshEnabling() {
    // A binding without isRunning counts as idle.
    const bool running = m_binding.isRunning && m_binding.isRunning();
    m_name->setEnabled(!running);
    // A name of blanks counts as empty, matching the trimmed test in confirm.
    m_confirm->setEnabled(!running && (m_allowsEmptyName || !m_name->text().trimmed().isEmpty()));
}

void BridgeGitNewBranchPopover::setRefNameCheck(const QString& invalidKey) {
    // An empty key, the initial state, turns the check off.
    m_invalidKey = invalidKey;
}

void BridgeGitNewBranchPopover::setAllowsEmptyName(bool allows) {
    m_allowsEmptyName = allows;
    // The constructor disabled Confirm for an empty field, so the button has to be worked out
    // again under the new rule.
    refreshEnabling();
}

// Checked again here: a command may have started, or Return arrive, while Confirm looked enabled.
void BridgeGitNewBranchPopover::confirm() {
    const bool running = m_binding.isRunning && m_binding.isRunning();
    if (running || (!m_allowsEmptyName && m_name->text().trimmed().isEmpty()))
        return;
    const QString name = m_name->text().trimmed();
    // The name passes the test in trimmed form; a refusal keeps the popover open and returns focus
    // to the field for correction.
    if (!m_invalidKey.isEmpty() && !isAcceptableRefName(name)) {
        m_refusal->setFullText(localizedText(m_invalidKey, QStringLiteral("App"), {name}));
        m_refusal->show();
        m_name->setFocus();
        return;
    }
    // Called before close, while the popover and its binding still exist. The name is not passed
    // along; the receiver already has it from writeName.
    if (m_binding.confirm)
        m_binding.confirm();
    close();
}

void BridgeGitNewBranchPopover::keyPressEvent(QKeyEvent* event) {
    // Closes without calling the binding's confirm; text already written out stays with its owner.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace corvane
