#include "Diff/CodeEditor.h"
#include "Diff/FileEditorPopover.h"
#include "Inspector/InspectorConfirmation.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Support/ModalQuestions.h"
#include "Support/OnScreenLook.h"
#include "Support/Waits.h"
#include "WindowOnScreenFixture.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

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
    QTest::qWait(150);
    EXPECT_TRUE(sheet.screen()->grabWindow(0).save(QDir::current().filePath(picture)));
}

TEST_F(QuestionSheetOnScreenTest, EveryQuestionShowsItsWholeTitleAndButtonsInsideItsWindowInBothPalettes) {
    const QString path = env.root() + QStringLiteral("/notes.txt");
    for (const QSize size : {QSize(1080, 600), QSize(1440, 900)}) {
        for (const bool dark : {false, true}) {
            const QString look = QStringLiteral("%1x%2-%3")
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
            QApplication::setPalette(dark ? darkTestPalette() : original);
            app = std::make_unique<CorvaneApplication>(settings,
                                                       CorvaneApplication::Options{.underTestRunner = true});
            MainWindow* window = app->openMainWindow();
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            window->resize(size);
            QTest::qWait(300);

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
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
            QTest::keyClicks(editor.editor(), QStringLiteral("more "));
            whenDialogIsUp([&](QDialog& sheet) {
                expectWholeAndInside(sheet, editor, QStringLiteral("question-editor-%1.png").arg(look),
                                     look.toStdString());
                QTest::keyClick(&sheet, Qt::Key_Escape);
            });
            EXPECT_FALSE(editor.requestClose());
            EXPECT_TRUE(editor.isDirty());
            // The window's first /status answer comes before its runtime may go.
            EXPECT_TRUE(QTest::qWaitFor(
                [window] {
                    for (const BridgeLogEntry& entry : window->content().runtime().log().entries())
                        if (entry.kind == BridgeLogEntry::Kind::outbound)
                            return true;
                    return false;
                },
                otherProcessWait));
            app.reset();
        }
    }
}

} // namespace
} // namespace corvane::test
