#include "Kit/QuestionSheet.h"
#include "Support/DesktopButtonLayout.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane {
namespace {

using test::DesktopButtonLayout;

// The buttons left to right, as a person reads them.
QList<QPushButton*> shownButtons(const QuestionSheet& sheet) {
    QList<QPushButton*> buttons = sheet.findChildren<QPushButton*>();
    std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    return buttons;
}

QStringList titles(const QList<QPushButton*>& buttons) {
    QStringList shown;
    for (const QPushButton* button : buttons)
        shown << button->text();
    return shown;
}

// The buttons Tab reaches from `first` on, one round.
QList<QPushButton*> tabOrder(QPushButton* first) {
    QList<QPushButton*> reached{first};
    for (QWidget* at = first->nextInFocusChain(); at && at != first; at = at->nextInFocusChain())
        if (auto* button = qobject_cast<QPushButton*>(at))
            reached << button;
    return reached;
}

// Whatever order its caller lists the choices in, the sheet shows them where the style's own dialogs put
// buttons of their kinds, Tab follows that order, and Return stays on the button that loses nothing.
TEST(QuestionSheetTest, TheStylesDialogLayoutPlacesEveryChoiceByItsKind) {
    using Kind = QuestionChoice::Kind;
    const struct {
        Question question;
        QString returnChooses;
    } questions[] = {
        {{.objectName = QStringLiteral("saveQuestion"),
          .title = QStringLiteral("Save?"),
          .message = QString(),
          .choices = {{QStringLiteral("Don't Save"), QStringLiteral("discard"), Kind::discard},
                      {QStringLiteral("Cancel"), QStringLiteral("cancel"), Kind::cancel},
                      {QStringLiteral("Save"), QStringLiteral("save"), Kind::plain}},
          .defaultChoice = 2},
         QStringLiteral("Save")},
        {{.objectName = QStringLiteral("removeQuestion"),
          .title = QStringLiteral("Remove?"),
          .message = QString(),
          .choices = {{QStringLiteral("Cancel"), QStringLiteral("cancel"), Kind::cancel},
                      {QStringLiteral("Remove"), QStringLiteral("remove"), Kind::destructive}},
          .defaultChoice = 1},
         QStringLiteral("Cancel")},
    };
    const struct {
        const char* name;
        QDialogButtonBox::ButtonLayout layout;
        QList<QStringList> orders; // one for each question above
    } cases[] = {
        {"Windows", QDialogButtonBox::WinLayout, {{"Save", "Don't Save", "Cancel"}, {"Remove", "Cancel"}}},
        {"KDE", QDialogButtonBox::KdeLayout, {{"Save", "Don't Save", "Cancel"}, {"Remove", "Cancel"}}},
        {"GNOME", QDialogButtonBox::GnomeLayout, {{"Don't Save", "Cancel", "Save"}, {"Cancel", "Remove"}}},
        {"macOS", QDialogButtonBox::MacLayout, {{"Don't Save", "Cancel", "Save"}, {"Cancel", "Remove"}}},
    };
    const QString running = QApplication::style()->name();
    for (const auto& c : cases) {
        QApplication::setStyle(new DesktopButtonLayout(c.layout));
        for (qsizetype index = 0; index < std::ssize(questions); ++index) {
            SCOPED_TRACE(std::string(c.name) + " " + questions[index].question.title.toStdString());
            QuestionSheet sheet(questions[index].question, nullptr);
            sheet.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
            const QList<QPushButton*> shown = shownButtons(sheet);
            EXPECT_EQ(titles(shown), c.orders[index]);
            EXPECT_EQ(titles(tabOrder(shown.first())), c.orders[index]);
            ASSERT_TRUE(QApplication::focusWidget());
            EXPECT_EQ(qobject_cast<QPushButton*>(QApplication::focusWidget())->text(),
                      questions[index].returnChooses);
        }
    }
    QApplication::setStyle(QStyleFactory::create(running));
}

} // namespace
} // namespace corvane
