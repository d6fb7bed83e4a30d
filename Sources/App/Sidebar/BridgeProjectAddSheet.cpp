/*
 * Lays out the form for adding a project folder and turns its edits and buttons into calls of the
 * caller's Actions. The values travel in a circle: typing goes out through onPathEdited and
 * onNameEdited, values the caller changed itself come back through setFields, and the outcome of a
 * submit comes back through setMessages. An empty callback makes its edit or button do nothing,
 * except that cancelling without onCancel closes the dialog in the usual way.
 */
#include "Sidebar/BridgeProjectAddSheet.h"

#include "Kit/CorvaneFormField.h"
#include "Kit/CorvaneSectionHeader.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Kit/WindowPlacement.h"
#include "Localization/LocalizedText.h"
#include "Sidebar/ThemedLabel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {
namespace {
constexpr int sheetWidth = 460;

// Text and visibility are set together because a hidden label takes no room in the layout, whereas
// a visible empty one would leave a gap in the form.
void showMessage(ThemedLabel* label, const std::optional<QString>& message) {
    // Tested for emptiness without trimming.
    const bool shown = message && !message->isEmpty();
    label->setText(shown ? *message : QString());
    label->setVisible(shown);
}
} // namespace

BridgeProjectAddSheet::BridgeProjectAddSheet(const QString& path, const QString& name, Actions actions,
                                             QWidget* parent)
    : QDialog(parent), m_actions(std::move(actions)), m_path(new QLineEdit(path)),
      m_name(new QLineEdit(name)),
      m_error(new ThemedLabel(QString(), CorvaneTheme::Colour::danger, Typography::caption())),
      m_notice(new ThemedLabel(QString(), CorvaneTheme::Colour::warning, Typography::caption())) {
    setObjectName(QStringLiteral("projectAddSheet"));
    keepWindowWithinScreen(this);
    setWindowTitle(localizedText(QStringLiteral("projectAdd.title")));
    // Blocks only the window the sheet belongs to, so other windows of the program stay usable
    // while it is open.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, CorvaneTheme::color(CorvaneTheme::Colour::surface, parent));
    setPalette(background);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(18);
    // The default constraint keeps the fixed width (the layout's own minimum would shrink the sheet to
    // its widest control and show only a path's end) and still grows the height for the messages.
    layout->addWidget(new CorvaneSectionHeader(localizedText(QStringLiteral("projectAdd.eyebrow")),
                                               localizedText(QStringLiteral("projectAdd.title")),
                                               localizedText(QStringLiteral("projectAdd.subtitle"))));

    auto* form = new QVBoxLayout;
    form->setSpacing(14);
    auto* folderRow = new QWidget;
    auto* folderLayout = new QHBoxLayout(folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->setSpacing(8);
    m_path->setObjectName(QStringLiteral("projectAddPath"));
    m_path->setPlaceholderText(localizedText(QStringLiteral("projectAdd.pathPlaceholder")));
    m_path->setAccessibleName(localizedText(QStringLiteral("projectAdd.folder")));
    folderLayout->addWidget(m_path, 1);
    auto* choose = new QPushButton(
        SymbolIcons::icon(QStringLiteral("folder"), CorvaneTheme::color(CorvaneTheme::Colour::ink, this)),
        localizedText(QStringLiteral("projectAdd.choose")));
    choose->setObjectName(QStringLiteral("projectAddChoose"));
    folderLayout->addWidget(choose);
    form->addWidget(
        new CorvaneFormField(localizedText(QStringLiteral("projectAdd.folder")), std::nullopt, folderRow));

    m_name->setObjectName(QStringLiteral("projectAddName"));
    m_name->setPlaceholderText(localizedText(QStringLiteral("projectAdd.optional")));
    m_name->setAccessibleName(localizedText(QStringLiteral("projectAdd.displayName")));
    form->addWidget(new CorvaneFormField(localizedText(QStringLiteral("projectAdd.displayName")),
                                         localizedText(QStringLiteral("projectAdd.displayNameCaption")),
                                         m_name));
    m_error->setObjectName(QStringLiteral("projectAddError"));
    m_error->setWordWrap(true);
    m_notice->setObjectName(QStringLiteral("projectAddNotice"));
    m_notice->setWordWrap(true);
    form->addWidget(m_error);
    form->addWidget(m_notice);
    // The form was filled before it belonged to a widget. Adding it to the sheet's layout gives
    // the widgets in it the sheet as their parent, which then owns them.
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(localizedText(QStringLiteral("projectAdd.cancel")));
    cancel->setObjectName(QStringLiteral("projectAddCancel"));
    buttons->addWidget(cancel);
    auto* submit = new QPushButton(
        SymbolIcons::icon(QStringLiteral("plus"), CorvaneTheme::color(CorvaneTheme::Colour::ink, this)),
        localizedText(QStringLiteral("projectAdd.submit")));
    submit->setObjectName(QStringLiteral("projectAddSubmit"));
    // Return in either field adds, as the default button of every other sheet does; a button that has
    // the focus takes Return for itself.
    submit->setDefault(true);
    buttons->addWidget(submit);
    layout->addLayout(buttons);
    // Both lines start hidden, so the sheet opens without blank space under the fields.
    showMessage(m_error, std::nullopt);
    showMessage(m_notice, std::nullopt);

    // The signal textEdited reports typing but not setText, so values written by setFields do not
    // come back to the caller as edits. With textChanged they would.
    connect(m_path, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_actions.onPathEdited)
            m_actions.onPathEdited(text);
    });
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_actions.onNameEdited)
            m_actions.onNameEdited(text);
    });
    connect(choose, &QPushButton::clicked, this, [this] {
        if (m_actions.onChooseDirectory)
            m_actions.onChooseDirectory();
    });
    // The method is virtual, so this button takes the same path through onCancel as the other ways
    // of cancelling.
    connect(cancel, &QPushButton::clicked, this, &BridgeProjectAddSheet::reject);
    connect(submit, &QPushButton::clicked, this, [this] {
        if (m_actions.onSubmit)
            m_actions.onSubmit();
    });
}

// QLineEdit::setText moves the cursor to the end and clears the selection and the undo history,
// even for equal text. A field that already holds the value is therefore left alone.
void BridgeProjectAddSheet::setFields(const QString& path, const QString& name) {
    if (m_path->text() != path)
        m_path->setText(path);
    if (m_name->text() != name)
        m_name->setText(name);
}

// Showing or hiding a line changes the height the form needs, so the sheet is fitted again after
// both are set. Its width stays at the fixed 460.
void BridgeProjectAddSheet::setMessages(const std::optional<QString>& error,
                                        const std::optional<QString>& notice) {
    showMessage(m_error, error);
    showMessage(m_notice, notice);
    adjustSize();
}

void BridgeProjectAddSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_path->setFocus(Qt::OtherFocusReason);
}

// With an onCancel the dialog does not close itself: the caller has to hide it, or it stays open.
// QDialog::reject is not reached then, so rejected and finished are not emitted and code must not
// wait for them.
void BridgeProjectAddSheet::reject() {
    if (m_actions.onCancel)
        m_actions.onCancel();
    else
        QDialog::reject();
}

} // namespace corvane
