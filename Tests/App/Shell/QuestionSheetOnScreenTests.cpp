#include "Diff/CodeEditor.h"
#include "Diff/FileEditorPopover.h"
#include "Diff/FileTreeView.h"
#include "Inspector/BridgeInspectorView.h"
#include "Inspector/InspectorConfirmation.h"
#include "Inspector/InspectorFilesTab.h"
#include "Inspector/InspectorPreviewHost.h"
#include "Inspector/InspectorSettings.h"
#include "Kit/QuestionSheet.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Shell/ShellSettings.h"
#include "Support/ModalQuestions.h"
#include "Support/OnScreenLook.h"
#include "Support/Waits.h"
#include "Support/WidgetWaits.h"
#include "Support/XInput.h"
#include "WindowOnScreenFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <utility>

namespace corvane::test {
namespace {

class QuestionSheetOnScreenTest : public WindowOnScreenFixture {};

// What a person sees of an open question: its title and every button whole, the panel inside the window
// it is asked over, and the picture kept in the build folder to look at.
void expectWholeAndInside(QDialog& sheet, const QWidget& over, const QString& picture,
                          const std::string& what) {
    auto* title = sheet.findChild<QLabel*>(QStringLiteral("questionTitle"));
    ASSERT_TRUE(title) << what;
    EXPECT_GE(title->height(), title->heightForWidth(title->width())) << what << ": the title is cut";
    for (QPushButton* button : sheet.findChildren<QPushButton*>())
        EXPECT_GE(button->width(), button->sizeHint().width())
            << what << ": " << button->text().toStdString();
    const QRect panel(sheet.mapToGlobal(QPoint(0, 0)), sheet.size());
    const QRect window(over.window()->mapToGlobal(QPoint(0, 0)), over.window()->size());
    EXPECT_TRUE(window.contains(panel)) << what;
    // The screen's picture once it holds still.
    QImage shot;
    holdStill(
        [&] {
            shot = sheet.screen()->grabWindow(0).toImage();
            return shot;
        },
        std::chrono::milliseconds(150), otherProcessWait);
    EXPECT_TRUE(shot.save(QDir::current().filePath(picture)));
}

TEST_F(QuestionSheetOnScreenTest, EveryQuestionShowsItsWholeTitleAndButtonsInsideItsWindowInBothPalettes) {
    const QString path = env.root() + QStringLiteral("/notes.txt");
    // One window a palette, made each size in turn: the palette is the one it opened in.
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkTestPalette() : original);
        app = std::make_unique<CorvaneApplication>(settings,
                                                   CorvaneApplication::Options{.underTestRunner = true});
        MainWindow* window = app->openMainWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
        for (const QSize size : {QSize(1080, 600), QSize(1440, 900)}) {
            const QString look = QStringLiteral("%1x%2-%3")
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
            window->resize(size);
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() == size.width(); }, otherProcessWait))
                << look.toStdString() << ": " << window->width();

            // The inspector's questions, the long branch name of a merge and a destructive one.
            const InspectorConfirmation questions[] = {
                {QStringLiteral("Merge Branch “feature/a-rather-long-branch-name” into “main”?"),
                 QStringLiteral("The branch feature/a-rather-long-branch-name will be merged into main."),
                 QStringLiteral("Merge"), QStringLiteral("Cancel"), false},
                {QStringLiteral("Delete Branch “feature/a-rather-long-branch-name”?"),
                 QStringLiteral("The branch will be deleted. This cannot be undone."),
                 QStringLiteral("Delete"), QStringLiteral("Cancel"), true},
            };
            int shot = 0;
            for (const InspectorConfirmation& question : questions) {
                const std::string what = look.toStdString() + " " + question.title.toStdString();
                whenDialogIsUp([&](QDialog& sheet) {
                    expectWholeAndInside(sheet, *window,
                                         QStringLiteral("question-inspector-%1-%2.png").arg(++shot).arg(look),
                                         what);
                    QTest::keyClick(&sheet, Qt::Key_Escape);
                });
                EXPECT_FALSE(askInAlert(&window->content(), question)) << what;
            }

            // The file editor's question, over the editor.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("first\n");
            file.close();
            BridgeInspectorFileNode node;
            node.id = node.path = path;
            node.rootPath = env.root();
            node.name = node.relativePath = QStringLiteral("notes.txt");
            FileEditorPopover editor(node);
            editor.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor, otherProcessWait));
            QTest::keyClicks(editor.editor(), QStringLiteral("more "));
            whenDialogIsUp([&](QDialog& sheet) {
                expectWholeAndInside(sheet, editor, QStringLiteral("question-editor-%1.png").arg(look),
                                     look.toStdString());
                QTest::keyClick(&sheet, Qt::Key_Escape);
            });
            EXPECT_FALSE(editor.requestClose());
            EXPECT_TRUE(editor.isDirty());
        }
        waitForFirstAnswer(window);
        app.reset();
    }
}

// Keys as the window system delivers them: to whichever window has the keyboard, and there to its focus.
void typeIntoFocusedWindow(const char* text) {
    for (const char* key = text; *key; ++key)
        if (QWindow* window = QGuiApplication::focusWindow())
            QTest::keyClick(window, *key);
}

// Typed into an open file, Escape, then Escape on the save question: the keyboard is back in the editor,
// not in the main window's files tree, and what is typed next lands in the file.
TEST_F(QuestionSheetOnScreenTest, CancelOnTheEditorsSaveQuestionGivesTheKeyboardBackToTheEditor) {
    const QString project = env.root() + QStringLiteral("/Alpha");
    ASSERT_TRUE(QDir().mkpath(project));
    QFile notes(project + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("first\n");
    notes.close();
    RemoteProjectStore projects(settings, QString());
    const auto added = projects.addProject(project, QStringLiteral("Alpha"));
    ASSERT_TRUE(added.has_value());
    projects.selectProject(added->id, QStringLiteral("test"));
    ASSERT_TRUE(ShellSettings::inspectorVisible.write(settings, true));
    ASSERT_TRUE(InspectorSettings::selectedTab.write(settings, QStringLiteral("files")));
    app =
        std::make_unique<CorvaneApplication>(settings, CorvaneApplication::Options{.underTestRunner = true});
    MainWindow* window = app->openMainWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, otherProcessWait));

    BridgeInspectorView* inspector = window->content().inspector();
    ASSERT_TRUE(inspector);
    QTreeWidget* tree = inspector->findChild<InspectorFilesTab*>()->treeView()->tree();
    QTreeWidgetItem* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<QTreeWidgetItem*> found =
                tree->findItems(QStringLiteral("notes.txt"), Qt::MatchExactly);
            row = found.value(0);
            return row != nullptr;
        },
        30'000));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
    auto* host = inspector->findChild<InspectorPreviewHost*>();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return host->filePreview() &&
                   host->filePreview()->loadState() == BridgeFileEditorLoadState::editable;
        },
        otherProcessWait));
    QPointer<FileEditorPopover> editor = host->filePreview();
    // The user clicks into the editor's window, which takes the keyboard, and types.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->window(), otherProcessWait));
    editor->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window(), otherProcessWait));
    // The window system's own answer to the tree's click comes later than the activation: the active
    // window and the focus hold still for a spell first.
    holdStill([] { return std::pair(QApplication::activeWindow(), QApplication::focusWidget()); },
              std::chrono::milliseconds(300));
    QTest::mouseClick(editor->editor()->viewport(), Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), editor->editor());
    typeIntoFocusedWindow("more ");
    ASSERT_TRUE(editor->isDirty());

    QString asked;
    whenDialogIsUp([&](QDialog& sheet) {
        asked = sheet.objectName();
        EXPECT_TRUE(waitForLaidOut(&sheet));
        QTest::keyClick(&sheet, Qt::Key_Escape);
    });
    // Escape is the Cancel button's shortcut, which clicks it a moment later.
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty(); }, otherProcessWait));
    EXPECT_EQ(asked, "unsavedChangesAlert");
    // What the window system does with the keyboard arrives in its own time, later still on a busy machine:
    // the editor's window has it back once the question has gone, and keeps it through a quiet spell.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, otherProcessWait));
    ASSERT_TRUE(editor);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return editor && QApplication::activeWindow() == editor->window() &&
                   QApplication::focusWidget() == editor->editor();
        },
        otherProcessWait));
    holdStill([] { return std::pair(QApplication::activeWindow(), QApplication::focusWidget()); },
              std::chrono::milliseconds(300));
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->window()->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), editor->window());
    EXPECT_EQ(QApplication::focusWidget(), editor->editor());
    typeIntoFocusedWindow("again ");
    EXPECT_TRUE(editor->documentText().contains(QStringLiteral("again ")))
        << editor->documentText().toStdString();
    EXPECT_FALSE(tree->hasFocus());

    editor->editor()->setDocumentText(QStringLiteral("first\n"));
}

// The question's message can be selected and copied: a right click on it, with the X server's own pointer,
// opens its menu, whose Copy takes what was selected.
TEST_F(QuestionSheetOnScreenTest, ARightClickOnTheMessageOpensItsMenuWithCopy) {
    XInput x;
    ASSERT_TRUE(x.isReady()) << "no X display or XTest";
    QWidget window;
    window.resize(1080, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, otherProcessWait));
    QuestionSheet sheet({.objectName = QStringLiteral("copyQuestion"),
                         .title = QStringLiteral("Delete the branch?"),
                         .message = QStringLiteral("The branch feature/parser will be deleted."),
                         .choices = {{QStringLiteral("Cancel"), QStringLiteral("cancelButton"),
                                      QuestionChoice::Kind::cancel}}},
                        &window);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, otherProcessWait));
    auto* message = sheet.findChild<QLabel*>(QStringLiteral("questionMessage"));
    ASSERT_TRUE(message);
    // The sheet shown and laid out: its message stays where it is between two readings.
    QPoint messageAt(-1, -1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QPoint now = message->mapToGlobal(QPoint(0, 0));
            return message->isVisible() && !message->size().isEmpty() && std::exchange(messageAt, now) == now;
        },
        otherProcessWait));
    // A word of the message selected with the pointer, then the right click on it.
    const QPoint start = message->mapToGlobal(QPoint(2, message->height() / 2));
    x.movePointer(start);
    ASSERT_TRUE(QTest::qWaitFor([&] { return message->underMouse(); }, otherProcessWait));
    x.pressButton(1);
    x.movePointer(start + QPoint(40, 0));
    x.releaseButton(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return message->hasSelectedText(); }, otherProcessWait));
    x.clickRightButton();
    QPointer<QMenu> menu;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; },
        otherProcessWait))
        << "no menu opened";
    if (!menu)
        return;
    auto* copy = menu->findChild<QAction*>(QStringLiteral("questionCopyAction"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
    EXPECT_TRUE(copy->isEnabled());
    const QString selected = message->selectedText();
    copy->trigger();
    menu->close();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), selected.toStdString());
}

} // namespace
} // namespace corvane::test
