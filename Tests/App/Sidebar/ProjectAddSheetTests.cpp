/*
 * Drives the sheet that registers a project folder, through the same row, fields and buttons a
 * user has, and checks the "/project_add" command that comes out. Each test opens the sidebar,
 * types a path and a name, submits, and compares the commands collected by the fixture with the
 * message shown and with whether the sheet is still open. Projects that should count as duplicates
 * are put into the runtime's store before the sidebar opens. The sheet object outlives its
 * closing, so a pointer to it can be used across a close and a reopening.
 */
#include "Projects/RemoteProjectStore.h"
#include "Sidebar/BridgeProjectAddSheet.h"
#include "SidebarTestSupport.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace corvane::test {
namespace {

class ProjectAddSheetTest : public SidebarTest {
protected:
    // Opens the sheet from its row and types the two fields as a user would.
    BridgeProjectAddSheet* openAndType(const QString& path, const QString& name) {
        click(find<QAbstractButton>("addProjectRow"));
        BridgeProjectAddSheet* sheet = view->projectAddSheet();
        // An EXPECT with an explicit return, because GoogleTest's ASSERT macros return without a
        // value and do not compile in a function that returns a pointer. Callers must check for
        // null.
        EXPECT_TRUE(sheet && sheet->isVisible());
        if (!sheet)
            return nullptr;
        typeInto(sheet, "projectAddPath", path);
        typeInto(sheet, "projectAddName", name);
        return sheet;
    }
    static void typeInto(QWidget* sheet, const char* field, const QString& text) {
        auto* edit = sheet->findChild<QLineEdit*>(field);
        ASSERT_TRUE(edit);
        // Replaces the old text by key presses rather than setText, so the field reports it as a
        // user's edit. An empty text leaves the field cleared.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // Gives an empty string for a hidden or missing line, so comparing with "" means that no
    // message is on screen.
    static QString shown(QWidget* sheet, const char* line) {
        auto* label = sheet->findChild<QLabel*>(line);
        return label && label->isVisible() ? label->text() : QString();
    }
    void submit(QWidget* sheet) { click(sheet->findChild<QPushButton*>("projectAddSubmit")); }
};

TEST_F(ProjectAddSheetTest, ARegisteredFolderIsSentOnlyAtTheSecondSubmitWithThePathAsTyped) {
    ASSERT_TRUE(runtime->projectStore().addProject(QDir::homePath() + "/q", QStringLiteral("Q")));
    ASSERT_TRUE(runtime->projectStore().addProject(QDir::homePath() + "/r", QStringLiteral("R")));
    openSidebar();
    // The typed path leads to the stored ~/q only once the tilde is expanded, "p/.." is folded
    // away and the last slash is dropped. The duplicate check has to do all that, yet the command
    // must carry the text as it was typed.
    BridgeProjectAddSheet* sheet = openAndType("~/p/../q/", "Q");
    ASSERT_TRUE(sheet);

    submit(sheet);
    EXPECT_EQ(shown(sheet, "projectAddNotice"), "This folder is already registered as Q.");
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(commands.isEmpty());

    // The warning belongs to one folder: another duplicate warns again, with its own name.
    typeInto(sheet, "projectAddPath", "~/r");
    submit(sheet);
    EXPECT_EQ(shown(sheet, "projectAddNotice"), "This folder is already registered as R.");
    // Going back to Q warns once more, although Q was warned about before: an earlier warning does
    // not count after the path has changed.
    typeInto(sheet, "projectAddPath", "~/p/../q/");
    submit(sheet);
    EXPECT_EQ(shown(sheet, "projectAddNotice"), "This folder is already registered as Q.");
    EXPECT_TRUE(commands.isEmpty());

    // The same folder is submitted twice in a row with no edit between, and this second submit is
    // taken as the confirmation.
    submit(sheet);
    EXPECT_EQ(commands, QStringList{"/project_add ~/p/../q/ | Q"});
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(view->activeCommandToken(), "/project_add ~/p/../q/ | Q");
}

TEST_F(ProjectAddSheetTest, PathsTheCommandCannotCarryAreRefusedAndABlankNameIsDropped) {
    openSidebar();
    struct Case {
        QString path;
        QString name;
        QString error;
        QStringList sent;
    };
    // Path and name are trimmed before use, so " /tmp/new-project " with a blank name is sent as
    // the path alone, without the separator. A "|" in the path is refused, with or without spaces
    // around it, because the command uses " | " to part path from name.
    const QList<Case> cases = {
        {"   ", "Name", "Choose a folder.", {}},
        {"/work/a|b", "", "The path may not contain \"|\".", {}},
        {" /work/a | b ", "Name", "The path may not contain \"|\".", {}},
        {" /tmp/new-project ", "   ", "", {"/project_add /tmp/new-project"}},
        {"/tmp/other", " Other ", "", {"/project_add /tmp/other | Other"}},
    };
    for (const Case& c : cases) {
        // The fixture keeps collecting commands, so the list is emptied to hold just this case's.
        commands.clear();
        BridgeProjectAddSheet* sheet = openAndType(c.path, c.name);
        ASSERT_TRUE(sheet);
        submit(sheet);
        EXPECT_EQ(commands, c.sent) << c.path.toStdString();
        EXPECT_EQ(shown(sheet, "projectAddError"), c.error) << c.path.toStdString();
        // The sheet stays open exactly when nothing was sent, which lets the user correct the
        // path.
        EXPECT_EQ(sheet->isVisible(), c.sent.isEmpty()) << c.path.toStdString();
        // A refused sheet is cancelled so that the next case opens it from its row again.
        if (sheet->isVisible())
            click(sheet->findChild<QPushButton*>("projectAddCancel"));
        EXPECT_FALSE(sheet->isVisible());
    }
}

// Return in a field is the add button: an error keeps the sheet open, a good folder is added.
TEST_F(ProjectAddSheetTest, ReturnInEitherFieldAddsAsTheAddButtonDoes) {
    openSidebar();
    struct Case {
        const char* field;
        Qt::Key key;
        QString path;
        QString error;
        QStringList sent;
    };
    // Qt::Key_Enter is the keypad's key and Qt::Key_Return the main one; both have to submit.
    const QList<Case> cases = {
        {"projectAddPath", Qt::Key_Return, "   ", "Choose a folder.", {}},
        {"projectAddPath", Qt::Key_Return, "/tmp/by-return", "", {"/project_add /tmp/by-return | Mine"}},
        {"projectAddName", Qt::Key_Enter, "/tmp/by-enter", "", {"/project_add /tmp/by-enter | Mine"}},
    };
    for (const Case& c : cases) {
        commands.clear();
        BridgeProjectAddSheet* sheet = openAndType(c.path, "Mine");
        ASSERT_TRUE(sheet);
        // The key goes to the field and not to the sheet, as it would with the cursor in that
        // field.
        QTest::keyClick(sheet->findChild<QLineEdit*>(c.field), c.key);
        settle();
        EXPECT_EQ(commands, c.sent) << c.path.toStdString();
        EXPECT_EQ(shown(sheet, "projectAddError"), c.error) << c.path.toStdString();
        EXPECT_EQ(sheet->isVisible(), c.sent.isEmpty()) << c.path.toStdString();
        if (sheet->isVisible())
            click(sheet->findChild<QPushButton*>("projectAddCancel"));
    }
}

TEST_F(ProjectAddSheetTest, AChosenFolderFillsABlankNameDisarmsTheWarningAndReopeningStartsEmpty) {
    ASSERT_TRUE(runtime->projectStore().addProject(QDir::homePath() + "/q", QStringLiteral("Q")));
    openSidebar();
    // The name is two spaces, not empty, so that the next step shows that a name of blanks counts
    // as unset.
    BridgeProjectAddSheet* sheet = openAndType("~/q", "  ");
    ASSERT_TRUE(sheet);
    submit(sheet);
    ASSERT_FALSE(shown(sheet, "projectAddNotice").isEmpty());

    // This is the folder just warned about, given by its full path. The name is taken from the
    // last part of the path, "q", and the notice goes.
    view->applyPickedProjectFolder(QDir::homePath() + "/q");
    EXPECT_EQ(sheet->findChild<QLineEdit*>("projectAddName")->text(), "q");
    EXPECT_TRUE(shown(sheet, "projectAddNotice").isEmpty());
    // Were the warning still armed, this submit would be the second one and would send the
    // command.
    submit(sheet);
    EXPECT_TRUE(commands.isEmpty()) << "a chosen folder is warned about anew";

    // A typed name stays when a folder is chosen.
    typeInto(sheet, "projectAddName", "Mine");
    view->applyPickedProjectFolder("/tmp/elsewhere");
    EXPECT_EQ(sheet->findChild<QLineEdit*>("projectAddName")->text(), "Mine");

    // Escape closes the sheet without sending anything, even with a path and a name filled in.
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(sheet->isVisible());
    click(find<QAbstractButton>("addProjectRow"));
    // Reads the fields through the old pointer: reopening shows the same sheet, emptied of
    // "/tmp/elsewhere" and "Mine".
    EXPECT_TRUE(sheet->findChild<QLineEdit*>("projectAddPath")->text().isEmpty());
    EXPECT_TRUE(sheet->findChild<QLineEdit*>("projectAddName")->text().isEmpty());
    EXPECT_TRUE(commands.isEmpty());
}

} // namespace
} // namespace corvane::test
