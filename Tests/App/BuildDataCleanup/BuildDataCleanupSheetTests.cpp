/*
 * Drives the cleanup window as a user would, with mouse clicks and key presses, and checks the
 * widgets, the model behind them and the folders on disk. Widgets are looked up by object name, so
 * renaming one in the window breaks these tests. Because scans and removals finish later, each
 * test waits for a widget or a model state before it reads the outcome.
 */
#include "BuildDataCleanup/BuildDataCleanupSheet.h"
#include "BuildDataCleanup/BuildDataCleanupSheetModel.h"
#include "Kit/CorvaneSpinner.h"
#include "Kit/QuestionSheet.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace corvane::test {
namespace {

class CleanupSheetTest : public IsolatedTest {
protected:
    RemoteProject project(const QString& name) {
        const QString path = env.root() + "/projects/" + name;
        QDir().mkpath(path);
        return RemoteProject{QUuid::createUuid(), name, path, {}, {}};
    }
    // The path is relative to the folder holding the projects, so it must begin with a project's
    // name. The function returns void because ASSERT_TRUE requires it.
    void buildData(const QString& relative) {
        const QString path = env.root() + "/projects/" + relative;
        QDir().mkpath(path);
        QFile file(path + "/payload.o");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed when it goes out of scope, so its bytes are written out before a
        // sheet scans the folder.
        file.write(QByteArray(50'000, 'x'));
    }
    QPushButton* button(BuildDataCleanupSheet& sheet, const char* name) {
        return sheet.findChild<QPushButton*>(name);
    }
    // The footer as shown: each visible button, "(off)" when disabled.
    QStringList footer(BuildDataCleanupSheet& sheet) {
        QStringList shown;
        for (const char* name : {"rescan", "close", "remove"}) {
            // The three buttons must exist even while they are not shown, because each one is
            // looked up and then asked for its visibility.
            QPushButton* each = button(sheet, name);
            // isVisibleTo() ignores whether the sheet itself is on screen, so it tells only
            // whether the button is hidden within the sheet.
            if (each->isVisibleTo(&sheet))
                shown << QString(name) + (each->isEnabled() ? "" : " (off)");
        }
        return shown;
    }
    static QStringList labelTexts(const QWidget* root, const QString& objectName) {
        QStringList texts;
        // The search covers all descendants, so passing a smaller root, such as a single metric
        // tile, keeps labels of the same name elsewhere out of the result.
        for (const QLabel* label : root->findChildren<QLabel*>(objectName))
            texts << label->text();
        return texts;
    }
};

TEST_F(CleanupSheetTest, OneRowForTheProjectWithDataThenRemovalEndsCompleteAndCannotBeClosedMeanwhile) {
    buildData("Second/DerivedData");
    BuildDataCleanupSheet sheet({project("First"), project("Second"), project("Third")});
    sheet.show();
    // Waits for the view itself, because the checks below read its labels.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.findChild<QWidget*>("reportView") != nullptr; },
                                otherProcessWait));
    const QWidget* report = sheet.findChild<QWidget*>("reportView");
    EXPECT_EQ(labelTexts(report, "projectName"), QStringList{"Second"});
    EXPECT_EQ(labelTexts(report->findChild<QWidget*>("metric.projects"), "metricValue"),
              QStringList{"1 / 3"});
    EXPECT_EQ(footer(sheet), (QStringList{"rescan", "close", "remove"}));
    // Kept to show that the rescan leaves the button's text, and the size it promises, unchanged.
    const QString removeTitle = button(sheet, "remove")->text();

    // Rescan keeps Remove working on the report already shown, with its total.
    QTest::mouseClick(button(sheet, "rescan"), Qt::LeftButton);
    EXPECT_EQ(footer(sheet), (QStringList{"rescan (off)", "close", "remove"}));
    EXPECT_EQ(button(sheet, "remove")->text(), removeTitle);
    // The second scan has to end first; otherwise the total could change between opening the
    // question and comparing its message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.model().isScanning(); }, otherProcessWait));

    QTest::mouseClick(button(sheet, "remove"), Qt::LeftButton);
    auto* confirmation = sheet.findChild<QuestionSheet*>("removalConfirmation");
    ASSERT_NE(confirmation, nullptr);
    auto* message = confirmation->findChild<QLabel*>("questionMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().contains(sheet.model().totalSizeText()));
    QTest::mouseClick(confirmation->findChild<QPushButton*>("confirmRemove"), Qt::LeftButton);
    // Read directly after the click, with no waiting in between, so the removal cannot have
    // finished yet.
    EXPECT_TRUE(sheet.model().isRemoving());
    // Neither Close, Escape nor the window's close button ends the sheet now.
    EXPECT_EQ(footer(sheet), (QStringList{"rescan (off)", "close (off)", "remove (off)"}));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    // Closing the window takes another path than the disabled button or Escape, so it is tried
    // separately. The sheet staying visible proves the refusal.
    sheet.close();
    EXPECT_TRUE(sheet.isVisible());

    // Waits for the result rather than for the removing flag, since the final view is what gets
    // checked next.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.model().removalResult().has_value(); }, otherProcessWait));
    EXPECT_FALSE(QDir(env.root() + "/projects/Second/DerivedData").exists());
    EXPECT_EQ(labelTexts(&sheet, "stateTitle"), QStringList{"Build data removed"});
    EXPECT_EQ(footer(sheet), QStringList{"close"});
    QTest::mouseClick(button(sheet, "close"), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(CleanupSheetTest, ReturnInTheQuestionKeepsTheDataAndARemovalTurnsASpinnerInItsButton) {
    buildData("First/DerivedData");
    BuildDataCleanupSheet sheet({project("First")});
    sheet.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.findChild<QWidget*>("reportView") != nullptr; },
                                otherProcessWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.model().isScanning(); }, otherProcessWait));
    const QString removeTitle = button(sheet, "remove")->text();

    QTest::mouseClick(button(sheet, "remove"), Qt::LeftButton);
    auto* confirmation = sheet.findChild<QuestionSheet*>("removalConfirmation");
    ASSERT_NE(confirmation, nullptr);
    // Focus is only settled once the question is on screen, so the focus check has to wait for
    // that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(confirmation, otherProcessWait));
    // Focus starts on the cancelling button, so pressing Return without reading the question keeps
    // the data.
    EXPECT_EQ(QApplication::focusWidget(), confirmation->findChild<QPushButton*>("cancelRemove"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(sheet.model().isRemoving());
    EXPECT_TRUE(QDir(env.root() + "/projects/First/DerivedData").exists());
    EXPECT_EQ(button(sheet, "remove")->text(), removeTitle);
    // The old question must be gone before Remove is clicked again, or the next lookup by name
    // could find it instead of the new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.findChild<QuestionSheet*>("removalConfirmation"); },
                                otherProcessWait));

    QTest::mouseClick(button(sheet, "remove"), Qt::LeftButton);
    confirmation = sheet.findChild<QuestionSheet*>("removalConfirmation");
    ASSERT_NE(confirmation, nullptr);
    QTest::mouseClick(confirmation->findChild<QPushButton*>("confirmRemove"), Qt::LeftButton);
    ASSERT_TRUE(sheet.model().isRemoving());
    // Searched for inside the button, which proves the spinner sits there and not elsewhere in the
    // sheet.
    auto* spinner = button(sheet, "remove")->findChild<CorvaneSpinner*>("removeSpinner");
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->isTurning());
    EXPECT_EQ(button(sheet, "remove")->text(), "");
    // The visible text makes room for the spinner, but the accessible name keeps the title, so a
    // screen reader can still announce what the button is.
    EXPECT_EQ(button(sheet, "remove")->accessibleName(), removeTitle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.model().removalResult().has_value(); }, otherProcessWait));
    EXPECT_FALSE(QDir(env.root() + "/projects/First/DerivedData").exists());
}

TEST_F(CleanupSheetTest, NoProjectsShowTheirMessageWithOnlyClose) {
    BuildDataCleanupSheet sheet({});
    sheet.show();
    // No report view appears without projects, so this waits for the end of the scan instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.model().isScanning(); }, otherProcessWait));
    EXPECT_EQ(labelTexts(&sheet, "stateTitle"), QStringList{"No projects"});
    EXPECT_EQ(footer(sheet), QStringList{"close"});
}

} // namespace
} // namespace corvane::test
