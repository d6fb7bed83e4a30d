/*
 * Shows real QuestionSheet windows and judges them from outside, through their child buttons and
 * labels, the focus, grabbed pictures and the clipboard. The helpers turn a shown sheet into
 * comparable lists of titles, or check one label for cut-off or wrongly elided text. Each test
 * builds its sheet only after setting the style or palette it needs, and waits for the window to
 * be exposed before measuring. Style and palette belong to the whole application, so the tests
 * that change them put them back at the end.
 */
#include "Kit/QuestionSheet.h"
#include "Support/DesktopButtonLayout.h"
#include "Support/OnScreenLook.h"
#include "Support/Waits.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane {
namespace {

using test::DesktopButtonLayout;

// The buttons left to right, as a person reads them.
QList<QPushButton*> shownButtons(const QuestionSheet& sheet) {
    // findChildren follows the object tree, not the screen, hence the sort by x. The positions
    // mean something only once the sheet has been laid out, so call this after it is shown.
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
    // The focus chain is a ring through the window's widgets, labels included, so the walk keeps
    // only push buttons and ends on coming back to the first. The result starts at the button
    // passed in, which must not be null.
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
    // The choices are deliberately listed in an order that differs from at least some of the
    // layouts below. The second question names the destructive Remove as its default, yet Return
    // is expected on Cancel: a destructive default is not honoured.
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
        // Matched to the questions by index, so a question added above needs its order added here
        // in the same place.
        QList<QStringList> orders; // one for each question above
    } cases[] = {
        {"Windows", QDialogButtonBox::WinLayout, {{"Save", "Don't Save", "Cancel"}, {"Remove", "Cancel"}}},
        {"KDE", QDialogButtonBox::KdeLayout, {{"Save", "Don't Save", "Cancel"}, {"Remove", "Cancel"}}},
        {"GNOME", QDialogButtonBox::GnomeLayout, {{"Don't Save", "Cancel", "Save"}, {"Cancel", "Remove"}}},
        {"macOS", QDialogButtonBox::MacLayout, {{"Don't Save", "Cancel", "Save"}, {"Cancel", "Remove"}}},
    };
    // The name is kept rather than the pointer, because setStyle takes ownership of the new style
    // and may delete the one it replaces.
    const QString running = QApplication::style()->name();
    for (const auto& c : cases) {
        QApplication::setStyle(new DesktopButtonLayout(c.layout));
        for (qsizetype index = 0; index < std::ssize(questions); ++index) {
            SCOPED_TRACE(std::string(c.name) + " " + questions[index].question.title.toStdString());
            QuestionSheet sheet(questions[index].question, nullptr);
            sheet.show();
            // Button positions and focus are read below, and neither is settled before the window
            // has come up.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, corvane::test::otherProcessWait));
            const QList<QPushButton*> shown = shownButtons(sheet);
            EXPECT_EQ(titles(shown), c.orders[index]);
            // Starting from the leftmost button, not the focused one, lets the ring be compared
            // directly with the order on screen. For GNOME that is Don't Save, Cancel, Save,
            // although the focus begins on Save.
            EXPECT_EQ(titles(tabOrder(shown.first())), c.orders[index]);
            ASSERT_TRUE(QApplication::focusWidget());
            // No key is pressed here: the button holding the focus stands for the one Return would
            // choose.
            EXPECT_EQ(qobject_cast<QPushButton*>(QApplication::focusWidget())->text(),
                      questions[index].returnChooses);
        }
    }
    QApplication::setStyle(QStyleFactory::create(running));
}

// A name the user chose, as long as they come and without a break: a file's 212 characters, a project's
// 84, a branch, a tag, a remote, a stash and a script.
QString unbrokenName(const QString& start, int length) {
    // Overshoots and then trims, so the result has exactly the length asked for. For "release-tag"
    // and 90, 11 characters grow by 18 at a time to 101, are cut to 86 and get the 4 of "_end".
    // The length must be at least 4.
    QString name = start;
    while (name.size() < length)
        name += QStringLiteral("_going_without_end");
    return name.left(length - 4) + QStringLiteral("_end");
}

// What a person reads of a label: every word within its width, every line within its height.
void expectWhole(const QLabel& label, const QString& full, const std::string& what) {
    // A failed ASSERT leaves only this helper; the calling test carries on with its next check.
    ASSERT_TRUE(label.isVisible()) << what;
    // heightForWidth gives the height the wrapped text needs at the label's present width, so a
    // smaller label would hide its last lines.
    EXPECT_GE(label.height(), label.heightForWidth(label.width())) << what << ": lines cut off below";
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // Wrapping between words cannot help a single word wider than the label, so each one is
    // measured alone. The words come from the text shown, where an elided name with its ellipsis
    // counts as one word.
    for (const QString& word : label.text().split(space, Qt::SkipEmptyParts))
        EXPECT_LE(label.fontMetrics().horizontalAdvance(word), label.contentsRect().width())
            << what << ": " << word.toStdString() << " runs past the edge";
    if (label.text() != full) {
        // Elided in the middle, the rest of the sentence whole, the whole text in the tooltip.
        EXPECT_TRUE(label.text().contains(QChar(0x2026))) << what;
        // Section -1 is what follows the last ellipsis. For a message ending in "This cannot be
        // undone." the twelve characters compared are "t be undone."; for a title ending in a
        // quoted name they reach back into the name itself.
        EXPECT_EQ(label.text().section(QChar(0x2026), -1).right(12), full.right(12)) << what;
        // The tooltip is markup, so a text document reduces it to the words a person would see.
        QTextDocument tip;
        tip.setHtml(label.toolTip());
        // Carried over several lines, broken between words or inside a long one.
        static const QRegularExpression breaks(QStringLiteral("\\s"));
        // Whitespace is dropped on both sides because a line break may fall inside the name, where
        // the full text has none.
        EXPECT_TRUE(tip.toPlainText().remove(breaks).contains(full.right(40).remove(breaks))) << what;
    }
    // The accessible name must stay unelided even when the visible text is shortened.
    EXPECT_EQ(label.accessibleName(), full) << what;
}

// Every question that names something the user named keeps its whole sentence readable, in the light
// and the dark palette, and its red buttons read at 4.5:1 on their face.
TEST(QuestionSheetTest, ALongNameIsElidedInTheMiddleAndTheRestOfTheQuestionReads) {
    using Kind = QuestionChoice::Kind;
    const QString file = unbrokenName(QStringLiteral("a_file_name_that_keeps"), 212);
    const QString project = unbrokenName(QStringLiteral("AProjectDisplayNameThatNeverBreaks"), 84);
    const QString branch = unbrokenName(QStringLiteral("feature/branch"), 120);
    const QString stash = unbrokenName(QStringLiteral("stash@{0}:WIP-on-main"), 100);
    const QString tag = unbrokenName(QStringLiteral("release-tag"), 90);
    const QString remote = unbrokenName(QStringLiteral("upstream-mirror"), 90);
    const QString script = unbrokenName(QStringLiteral("deploy-script"), 90);
    // The fields are positional: object name, title, message, choices, default index. Between them
    // the questions put a long name at the start of a message, twice in one message, in the title
    // as well, and two different names in one sentence, so eliding a single name is not enough to
    // pass.
    const QList<Question> questions{
        {QStringLiteral("unsavedChangesAlert"),
         QStringLiteral("Save changes?"),
         file + QStringLiteral(" has unsaved changes. Save them before closing?"),
         {{QStringLiteral("Don't Save"), QStringLiteral("discard"), Kind::discard},
          {QStringLiteral("Cancel"), QStringLiteral("cancel"), Kind::cancel},
          {QStringLiteral("Save"), QStringLiteral("save"), Kind::plain}},
         2},
        {QStringLiteral("deleteConfirmation"),
         QStringLiteral("Remove project?"),
         project + QStringLiteral(" (/home/me/") + project +
             QStringLiteral(") will be removed from Corvane. The folder itself stays."),
         {{QStringLiteral("Remove"), QStringLiteral("remove"), Kind::destructive},
          {QStringLiteral("Cancel"), QStringLiteral("cancel"), Kind::cancel}},
         1},
        {QStringLiteral("inspectorConfirmation"),
         QStringLiteral("Delete Branch “") + branch + QStringLiteral("”?"),
         QStringLiteral("The branch ") + branch + QStringLiteral(" will be deleted. This cannot be undone."),
         {{QStringLiteral("Cancel"), QStringLiteral("cancel"), Kind::cancel},
          {QStringLiteral("Delete"), QStringLiteral("delete"), Kind::destructive}},
         0},
        {QStringLiteral("inspectorConfirmation"),
         QStringLiteral("Drop stash?"),
         stash + QStringLiteral(" (") + stash + QStringLiteral(") will be deleted. This cannot be undone."),
         {{QStringLiteral("Cancel"), QStringLiteral("cancel"), Kind::cancel},
          {QStringLiteral("Drop"), QStringLiteral("drop"), Kind::destructive}},
         0},
        {QStringLiteral("inspectorConfirmation"),
         QStringLiteral("Push Tag “") + tag + QStringLiteral("” to “") + remote + QStringLiteral("”?"),
         QStringLiteral("The tag ") + tag + QStringLiteral(" will be pushed to ") + remote +
             QStringLiteral("."),
         {{QStringLiteral("Cancel"), QStringLiteral("cancel"), Kind::cancel},
          {QStringLiteral("Push"), QStringLiteral("push"), Kind::plain}},
         1},
        {QStringLiteral("deleteConfirmation"),
         QStringLiteral("Delete script?"),
         script + QStringLiteral(" will be deleted."),
         {{QStringLiteral("Delete"), QStringLiteral("delete"), Kind::destructive},
          {QStringLiteral("Cancel"), QStringLiteral("cancel"), Kind::cancel}},
         1},
    };
    // A copy of the palette, used for the light round and restored after the dark one.
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? test::darkTestPalette() : original);
        for (const Question& question : questions) {
            // The title is cut to 30 characters because some contain the long name, which would
            // swamp the failure output.
            const std::string what = (dark ? "dark " : "light ") + question.title.left(30).toStdString();
            QuestionSheet sheet(question, nullptr);
            sheet.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, corvane::test::otherProcessWait)) << what;
            expectWhole(*sheet.findChild<QLabel*>(QStringLiteral("questionTitle")), question.title, what);
            expectWhole(*sheet.findChild<QLabel*>(QStringLiteral("questionMessage")), question.message, what);
            // Every choice is measured, not only the destructive ones, so the plain and cancel
            // buttons must reach the same contrast in both palettes.
            for (qsizetype i = 0; i < question.choices.size(); ++i) {
                QPushButton* button = sheet.button(i);
                // The title's strokes against the face around them, inside the button's frame.
                const double contrast =
                    test::contrastInPicture(button->grab().toImage(), button->rect().adjusted(5, 5, -5, -5));
                EXPECT_GE(contrast, 4.5) << what << ": " << button->text().toStdString();
            }
        }
    }
    QApplication::setPalette(original);
}

// The message can be selected and copied: what lands on the clipboard is the question's own text, a
// name elided on screen whole, whether the selection takes in all of the message or begins or ends
// inside the elided name.
TEST(QuestionSheetTest, CopyingTheMessageGivesTheWholeNameItShowsElided) {
    // The name has no spaces and begins with "release/", and the searches below rely on both to
    // find where it starts and ends in the shown text.
    const QString branch = unbrokenName(QStringLiteral("release/segment01"), 236);
    const QString message =
        QStringLiteral("The branch ") + branch + QStringLiteral(" will be deleted. This cannot be undone.");
    QuestionSheet sheet({QStringLiteral("inspectorConfirmation"),
                         QStringLiteral("Delete Branch?"),
                         message,
                         {{QStringLiteral("Cancel"), QStringLiteral("cancel"), QuestionChoice::Kind::cancel}},
                         0},
                        nullptr);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    auto* label = sheet.findChild<QLabel*>(QStringLiteral("questionMessage"));
    ASSERT_TRUE(label);
    const QString shown = label->text();
    // The offsets below are taken from the ellipsis, so without one they would point nowhere.
    ASSERT_TRUE(shown.contains(QChar(0x2026))) << "the name is not elided: the check has nothing to see";
    const qsizetype dots = shown.indexOf(QChar(0x2026));
    const qsizetype nameStart = shown.indexOf(QStringLiteral("release/"));
    // The name contains no space, so the first " will" is the sentence going on after it.
    const qsizetype nameEnd = shown.indexOf(QStringLiteral(" will"));
    // Offsets count in the elided text, while the expected copies come from the full message. The
    // end is exclusive: dots + 2 takes in the ellipsis and one character after it, and still the
    // whole branch name must be copied. Starting at nameEnd + 1 skips the space, so nothing of the
    // name comes along.
    const struct {
        const char* what;
        qsizetype from, to; // in the text shown
        QString copied;
    } cases[] = {
        {"all of it", 0, shown.size(), message},
        {"from inside the name", dots - 3, shown.size(),
         branch + message.mid(message.indexOf(QStringLiteral(" will")))},
        {"to inside the name", 0, dots + 2, QStringLiteral("The branch ") + branch},
        {"the name alone", nameStart, nameEnd, branch},
        {"none of the name", nameEnd + 1, shown.size(),
         QStringLiteral("will be deleted. This cannot be undone.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied each round, so a copy that does nothing cannot pass on text left from the case
        // before.
        QGuiApplication::clipboard()->clear();
        // setSelection wants a start and a length, not an end, hence the subtraction.
        label->setSelection(int(c.from), int(c.to - c.from));
        ASSERT_TRUE(label->hasSelectedText());
        QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
    }
}

} // namespace
} // namespace corvane
