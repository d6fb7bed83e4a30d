/*
 * Drives real windows on screen and checks what a person would see: readable form fields, a page
 * that scrolls instead of changing settings under the wheel, and a themed background behind the
 * page. The settings window tests build a file-backed store, start an application on it, open the
 * window and wait for it to be exposed before touching or photographing it. Looks are judged from
 * grabbed pixels, wheel behaviour from scroll positions, picker texts and the settings file's
 * bytes. The application palette is shared by the whole process, so the tests that change it save
 * it first and put it back at the end.
 */
#include "GitPanel/BridgeGitActionBarView.h"
#include "GitPanel/BridgeGitActionPopovers.h"
#include "GitPanel/BridgeGitNewBranchPopover.h"
#include "Kit/CorvaneTheme.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/CorvaneWindowBackground.h"
#include "Shell/SettingsWindow.h"
#include "Shell/TaskPlanSheet.h"
#include "Support/OnScreenLook.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"
#include "Support/WheelRoll.h"
#include "Support/WidgetWaits.h"
#include "Vocabulary/VocabularySettings.h"
#include "Vocabulary/WorkProfile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// A file that cannot be opened gives the same empty result as an empty one, so a caller comparing
// two reads must first check that it got some bytes.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SettingsWindowTest : public IsolatedTest {};

// An empty field as a person sees it: its placeholder at 4.5:1 against the field, its border at 3:1
// against the field and against what lies around it.
void expectReadableField(QLineEdit* field, const std::string& what) {
    // A failed ASSERT in this helper returns from the helper only. The calling test goes on to its
    // next field, so the text in what has to identify the field and the desktop look.
    ASSERT_TRUE(field) << what;
    ASSERT_TRUE(field->text().isEmpty()) << what;
    ASSERT_FALSE(field->placeholderText().isEmpty()) << what;
    // Unfocused: a focused field has its style's focus ring, and a caret that would count as text.
    field->clearFocus();
    QWidget* window = field->window();
    constexpr int margin = 3;
    // The window is grabbed, not the field, so that the picture includes 3 pixels of the
    // surroundings on each side. A 200 by 30 field gives a 206 by 36 picture with the field's top
    // left corner at (3, 3).
    const QImage shot =
        window->grab(QRect(field->mapTo(window, QPoint(-margin, -margin)), field->size() + QSize(6, 6)))
            .toImage();
    const int textWidth = field->fontMetrics().horizontalAdvance(field->placeholderText());
    // Starts 3 pixels inside the field and stops at least 3 short of its far edges, which keeps
    // the border out of the placeholder's contrast. For a 200 by 30 field the area begins at (6,
    // 6), is 24 high and at most 194 wide.
    const QRect text(margin + 3, margin + 3, std::min(textWidth + 6, field->width() - 6),
                     field->height() - 6);
    EXPECT_GE(contrastInPicture(shot, text), 4.5) << what << ": the placeholder";
    // Samples one column three quarters along the field, clear of the corners: x is 153 for a 200
    // wide field. Row 3 of the picture is the field's top edge, row 7 lies inside the field and
    // row 0 lies outside it.
    const int x = margin + field->width() * 3 / 4;
    const QColor border = shot.pixelColor(x, margin);
    EXPECT_GE(CorvaneTheme::contrast(border, shot.pixelColor(x, margin + 4)), 3.0)
        << what << ": the border against the field " << border.name().toStdString();
    EXPECT_GE(CorvaneTheme::contrast(border, shot.pixelColor(x, 0)), 3.0)
        << what << ": the border against what is around " << border.name().toStdString();
}

// On a dark desktop whose theme names no placeholder colour (Qt's own theme for KDE's Breeze Dark), as on
// a light one, the settings fields and the git popovers' fields show a placeholder and a border that read.
TEST_F(SettingsWindowTest, EveryFieldsPlaceholderAndBorderReadWhateverTheDesktopsThemeGives) {
    JsonFileSettingsStore settings(env.settingsFile());
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        const std::string look = dark ? "dark desktop" : "light desktop";
        // The desktop's palette, before the program starts.
        QApplication::setPalette(dark ? darkDesktopWithoutPlaceholder() : original);
        // Built inside the loop, so each palette gets a fresh application that starts with it
        // already in place.
        CorvaneApplication app(settings, {.underTestRunner = true});
        app.showSettings();
        SettingsWindow* window = app.settingsWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
        for (const char* name : {"telegramChatID", "telegramBotUsername", "telegramAllowedUserID"})
            expectReadableField(window->findChild<QLineEdit*>(QString::fromLatin1(name)), look + " " + name);

        BridgeGitActionBarView bar({});
        bar.setState({}, true, true, false);
        bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar, otherProcessWait));
        // The commit popover is asked for only after this click, and the check below stops the
        // test if the click opened none.
        QTest::mouseClick(bar.findChild<QPushButton*>(QStringLiteral("gitCommit")), Qt::LeftButton);
        ASSERT_TRUE(bar.commitPopover()) << look;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bar.commitPopover(), otherProcessWait));
        expectReadableField(bar.commitPopover()->findChild<QLineEdit*>(QStringLiteral("gitCommitMessage")),
                            look + " commit");
        bar.commitPopover()->close();

        BridgeGitBranch main;
        main.name = QStringLiteral("main");
        auto* newBranch = BridgeGitNewBranchPopover::forBranch(main, {}, nullptr);
        newBranch->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(newBranch, otherProcessWait));
        expectReadableField(newBranch->findChild<QLineEdit*>(QStringLiteral("gitNewBranchPopoverName")),
                            look + " new branch");
        newBranch->close();
    }
    QApplication::setPalette(original);
}

TEST_F(SettingsWindowTest, RollingTheWheelOverEveryControlScrollsThePageAndChangesNoSetting) {
    JsonFileSettingsStore settings(env.settingsFile());
    ASSERT_TRUE(VocabularySettings::telegramPollingIntervalSeconds.write(settings, 6.0));
    // Starts the picker on a value with another one below it, so a wheel notch that wrongly
    // reached it would have somewhere to go. The two writes also put content in the file for the
    // later byte comparison.
    ASSERT_TRUE(VocabularySettings::codexDefaultSandbox.write(settings, QStringLiteral("workspace-write")));
    CorvaneApplication app(settings, {.underTestRunner = true});
    app.showSettings();
    SettingsWindow* window = app.settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
    // The smallest size leaves the page taller than its view. Without a scroll range no roll could
    // move the page, and the loop below would check nothing.
    window->resize(SettingsWindow::minimumWidth, SettingsWindow::minimumHeight);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->size() == QSize(SettingsWindow::minimumWidth, SettingsWindow::minimumHeight); },
        otherProcessWait));
    // The scroll bar's maximum depends on the finished layout, so it is read only after this wait.
    ASSERT_TRUE(waitForLaidOut(window));
    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
    ASSERT_TRUE(scroll);
    QScrollBar* page = scroll->verticalScrollBar();
    ASSERT_GT(page->maximum(), 0) << "the page must be taller than the window for this test";
    const QByteArray before = fileBytes(env.settingsFile());
    ASSERT_FALSE(before.isEmpty());

    int controls = 0;
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (!qobject_cast<QComboBox*>(control) && !qobject_cast<QAbstractSlider*>(control) &&
            !qobject_cast<QLineEdit*>(control) && !qobject_cast<QAbstractButton*>(control))
            continue;
        // Hidden controls cannot be rolled over, and the scroll area's own scroll bars, which are
        // sliders too, are not inside the page widget.
        if (!control->isVisibleTo(window) || !scroll->widget()->isAncestorOf(control))
            continue;
        ++controls;
        for (const int notches : {-1, -1, 1, -1}) {
            // Repeated before each notch because the previous one may have moved the control out
            // of view. The position is read afterwards, so this scrolling is not mistaken for the
            // wheel's.
            scroll->ensureWidgetVisible(control, 0, 0);
            const int position = page->value();
            roll(control, notches);
            // The page under the control scrolls instead, unless it is already at that end.
            const bool atEnd = notches < 0 ? position == page->maximum() : position == page->minimum();
            if (!atEnd) {
                EXPECT_NE(page->value(), position) << control->objectName().toStdString();
            }
        }
    }
    // Keeps the test from passing when the filters above match few controls or none.
    EXPECT_GE(controls, 15);
    // Comparing the whole file catches a stored change from whichever control was rolled, without
    // naming the settings one by one.
    EXPECT_EQ(QString::fromUtf8(fileBytes(env.settingsFile())), QString::fromUtf8(before));
    EXPECT_EQ(window->findChild<QComboBox*>(QStringLiteral("codexDefaultSandbox"))->currentText(),
              "workspace-write");

    // Focused first, the picker takes the wheel: that is a deliberate change.
    auto* sandbox = window->findChild<QComboBox*>(QStringLiteral("codexDefaultSandbox"));
    scroll->ensureWidgetVisible(sandbox, 0, 0);
    sandbox->setFocus(Qt::TabFocusReason);
    roll(sandbox, -1);
    // Read from the store, not the picker, to show that the focused change was also saved. One
    // notch down from workspace-write gives danger-full-access.
    EXPECT_EQ(VocabularySettings::codexDefaultSandbox.read(settings), "danger-full-access");
}

// The task plan sheet's pickers are rows of a form that scrolls: the same rule holds there.
TEST_F(SettingsWindowTest, TheTaskPlanProfilePickerIgnoresAWheelUntilFocused) {
    TaskPlanSheet sheet(WorkProfile::withID(QStringLiteral("default")));
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, otherProcessWait));
    auto* picker = sheet.findChild<QComboBox*>(QStringLiteral("taskProfile"));
    ASSERT_TRUE(picker);
    const QString shown = picker->currentText();
    roll(picker, -1);
    EXPECT_EQ(picker->currentText(), shown);
    picker->setFocus(Qt::TabFocusReason);
    // The same notch as before, now with focus. Its effect shows that the picker had another entry
    // to move to, so the unchanged text above was not just the end of the list.
    roll(picker, -1);
    EXPECT_NE(picker->currentText(), shown);
}

// The page lies on the window's themed background, as the About window does: in its margins the pixels
// are the background's own, not a flat fill of the palette.
TEST_F(SettingsWindowTest, ThePageShowsTheThemedBackgroundInBothPalettes) {
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        if (dark) {
            // Only these four roles turn dark; the others keep the original palette's colours.
            QPalette night = original;
            night.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
            night.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
            night.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
            night.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
            QApplication::setPalette(night);
        }
        JsonFileSettingsStore settings(env.settingsFile());
        CorvaneApplication app(settings, {.underTestRunner = true});
        app.showSettings();
        SettingsWindow* window = app.settingsWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
        // A fixed size keeps the sample points below inside the window, the lowest being at y 600.
        window->resize(SettingsWindow::minimumWidth, 720);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window->size() == QSize(SettingsWindow::minimumWidth, 720); }, otherProcessWait));
        ASSERT_TRUE(waitForSteadyLook(window));
        auto* background = window->findChild<CorvaneWindowBackground*>();
        ASSERT_TRUE(background);
        const QImage shown = window->grab().toImage();
        // The background drawn by itself is the reference for the full window. Reading the same
        // points in both pictures takes the background to begin at the window's top left corner.
        const QImage painted = background->grab().toImage();
        for (const QPoint point : {QPoint(8, 60), QPoint(12, 300), QPoint(8, 600), QPoint(300, 10)}) {
            // Points are in widget units and the picture in device pixels: at a ratio of 1.5, (8,
            // 60) is read at (12, 90).
            const QColor a = shown.pixelColor(point * shown.devicePixelRatio());
            const QColor b = painted.pixelColor(point * painted.devicePixelRatio());
            // Allows a summed difference of 6 over the three channels: #1e1e1e against #202020
            // gives 2 + 2 + 2 and passes, against #212020 it gives 7 and fails.
            EXPECT_LE(std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                          std::abs(a.blue() - b.blue()),
                      6)
                << (dark ? "dark " : "light ") << point.x() << "," << point.y() << ": "
                << a.name().toStdString() << " instead of " << b.name().toStdString();
        }
    }
    QApplication::setPalette(original);
}

} // namespace
} // namespace corvane::test
