#include "CustomProviders/CustomProviderProbeResult.h"
#include "CustomProviders/CustomProviderStore.h"
#include "Kit/CorvaneCollapsibleSection.h"
#include "Kit/CorvaneCommandRow.h"
#include "Kit/CorvaneStatusTile.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/ElidedLabel.h"
#include "Kit/QuestionSheet.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/WindowFront/WindowFront.h"
#include "Sidebar/BridgeProfilePickerPopover.h"
#include "Sidebar/HostingButton.h"
#include "Sidebar/SidebarContextSection.h"
#include "Sidebar/SidebarSettings.h"
#include "Sidebar/TelegramTileState.h"
#include "SidebarTestSupport.h"
#include "Support/AwaitTask.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/ModalQuestions.h"
#include "Support/OnScreenLook.h"
#include "Support/SteppedAnimationClock.h"
#include "Support/Waits.h"
#include "Vocabulary/VocabularySettings.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::test {
namespace {

using RowsTest = SidebarTest;

// The context panel's rows as they stand on the sidebar: a row drawn anew stands nowhere until its layout
// has run.
QStringList contextRowPlaces(const QWidget& view) {
    QStringList places;
    for (const char* name : {"contextProject", "contextModel", "workProfileButton", "contextBridge"})
        for (auto* row : view.findChildren<QWidget*>(name))
            if (row->isVisibleTo(&view)) {
                const QRect at(row->mapTo(&view, QPoint(0, 0)), row->size());
                places << QStringLiteral("%1 %2,%3 %4x%5")
                              .arg(name)
                              .arg(at.x())
                              .arg(at.y())
                              .arg(at.width())
                              .arg(at.height());
            }
    return places;
}

// The command rows drawn highlighted, by their command text.
QStringList activeCommandRows(const QWidget& view) {
    QStringList active;
    for (auto* button : view.findChildren<HostingButton*>())
        if (button->objectName().startsWith("command:"))
            if (auto* row = qobject_cast<CorvaneCommandRow*>(button->face()); row && row->isActive())
                active << button->objectName().mid(8);
    return active;
}

// Answers the next modal question with one of its buttons, once it is up, after `inspect` has seen it.
void answerNextQuestion(const char* button, std::function<void(QDialog&)> inspect = {}) {
    whenDialogIsUp([button, inspect](QDialog& sheet) {
        if (inspect)
            inspect(sheet);
        sheet.findChild<QPushButton*>(button)->click();
    });
}

TEST_F(RowsTest, TheStatusRowIsHighlightedFirstAndTheAddProviderRowUnhighlightsEveryCommand) {
    openSidebar();
    EXPECT_EQ(activeCommandRows(*view), QStringList{"/status"});
    click(find<QAbstractButton>("command:/memory"));
    EXPECT_EQ(commands, QStringList{"/memory"});
    EXPECT_EQ(activeCommandRows(*view), QStringList{"/memory"});

    click(find<QAbstractButton>("addProviderRow"));
    EXPECT_EQ(actions, QStringList{"provider:custom:add"});
    EXPECT_EQ(view->activeCommandToken(), "/custom_provider");
    EXPECT_TRUE(activeCommandRows(*view).isEmpty());
    EXPECT_EQ(commands, QStringList{"/memory"});
}

TEST_F(RowsTest, BuiltInAgentsHaveNoDeleteButtonAndARegisteredProviderIsUsedAndRemovedByItsId) {
    CustomProviderProbeResult probe;
    probe.status = "ok";
    probe.command = "mytool";
    const auto mine = awaitTask(runtime->customProviderStore().add("My Tool", "mytool", probe)).value();
    ASSERT_TRUE(mine.has_value());
    openSidebar();
    const QString id = mine->id.toString(QUuid::WithoutBraces).toUpper();
    int builtIns = 0;
    for (const CustomProviderDefinition& definition : runtime->customProviderStore().providers()) {
        auto* line =
            find(QStringLiteral("provider:") + definition.id.toString(QUuid::WithoutBraces).toUpper());
        ASSERT_TRUE(line) << definition.name.toStdString();
        const bool hasDelete = line->findChild<QToolButton*>("providerDeleteButton") != nullptr;
        EXPECT_EQ(hasDelete, !definition.builtInAgent.has_value()) << definition.name.toStdString();
        builtIns += definition.builtInAgent.has_value();
    }
    EXPECT_GT(builtIns, 0);

    QWidget* line = find("provider:" + id);
    click(line->findChild<QAbstractButton*>("providerRow"));
    EXPECT_EQ(actions, QStringList{"provider:custom:use:" + id});
    EXPECT_EQ(view->activeCommandToken(), "/provider");

    answerNextQuestion("cancelButton");
    click(line->findChild<QToolButton*>("providerDeleteButton"));
    EXPECT_EQ(actions.size(), 1);
    answerNextQuestion("confirmButton");
    click(find("provider:" + id)->findChild<QToolButton*>("providerDeleteButton"));
    EXPECT_EQ(actions.last(), "provider:custom:remove:" + id);
}

TEST_F(RowsTest, DeletingAProjectAsksFirstWithItsNameAsTypedAndOnlyTheFirstButtonSends) {
    const auto project = runtime->projectStore().addProject(QDir::homePath() + "/100%d <b>",
                                                            QStringLiteral("50% %@ <b>off</b>"));
    ASSERT_TRUE(project.has_value());
    openSidebar();
    QWidget* line = find("project:" + project->idString());
    ASSERT_TRUE(line);

    QString asked;
    answerNextQuestion("cancelButton", [&](QDialog& sheet) {
        // The window's own question sheet, over the sidebar's window.
        EXPECT_TRUE(qobject_cast<QuestionSheet*>(&sheet));
        EXPECT_EQ(sheet.objectName(), "deleteConfirmation");
        EXPECT_EQ(sheet.parentWidget(), view->window());
        auto* message = sheet.findChild<QLabel*>("questionMessage");
        ASSERT_TRUE(message);
        // Whole as typed; a long path in it may be shown elided.
        asked = message->accessibleName();
        EXPECT_EQ(message->textFormat(), Qt::PlainText);
        EXPECT_EQ(sheet.findChildren<QPushButton*>().first()->objectName(), "confirmButton");
    });
    click(line->findChild<QToolButton*>("projectDeleteButton"));
    EXPECT_EQ(asked, "50% %@ <b>off</b> (" + project->path +
                         ") will be removed from Corvane. The folder itself stays.");
    EXPECT_TRUE(actions.isEmpty());

    answerNextQuestion("confirmButton");
    click(line->findChild<QToolButton*>("projectDeleteButton"));
    EXPECT_EQ(actions, QStringList{"project:remove:" + project->idString()});

    // The row runs the project's command, the selected one's too.
    click(line->findChild<QAbstractButton*>("projectRow"));
    EXPECT_EQ(commands, QStringList{"/project_use " + project->idString()});
}

// A display name of 84 characters without a break: the question elides it in the middle and keeps the
// rest of its sentence, down to its last words; the tooltip has it whole.
TEST_F(RowsTest, RemovingAProjectWithALongUnbrokenNameKeepsTheWholeQuestionReadable) {
    QString name = QStringLiteral("AProjectDisplayNameThatNeverBreaks");
    while (name.size() < 80)
        name += QStringLiteral("AndGoesOn");
    name = name.left(80) + QStringLiteral("Last");
    const auto project = runtime->projectStore().addProject(QDir::homePath() + QStringLiteral("/long"), name);
    ASSERT_TRUE(project.has_value());
    openSidebar();

    QString shown, tip;
    bool fits = false;
    answerNextQuestion("cancelButton", [&](QDialog& sheet) {
        auto* message = sheet.findChild<QLabel*>("questionMessage");
        shown = message->text();
        tip = message->toolTip();
        fits = message->height() >= message->heightForWidth(message->width());
    });
    click(find("project:" + project->idString())->findChild<QToolButton*>("projectDeleteButton"));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("AProjectDisplay"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("\u2026")) && shown.contains(QStringLiteral("Last (")))
        << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("will be removed from Corvane. The folder itself stays.")))
        << shown.toStdString();
    EXPECT_TRUE(tip.contains(name));
    EXPECT_TRUE(fits);
    EXPECT_TRUE(actions.isEmpty());
}

TEST_F(RowsTest, WithNoProjectsTheEmptyStateOffersTheProjectList) {
    openSidebar();
    EXPECT_TRUE(find("projectsEmpty"));
    EXPECT_EQ(find<CorvaneCollapsibleSection>("section.contextExpanded")->findChild<QLabel*>("title")->text(),
              "No project");
    click(find<QAbstractButton>("openProjectsRow"));
    EXPECT_EQ(commands, QStringList{"/projects"});

    const auto project =
        runtime->projectStore().addProject(QDir::homePath() + "/site", QStringLiteral("Site"));
    runtime->projectStore().selectProject(project->id, "test");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return find("project:" + project->idString()) != nullptr; }, otherProcessWait));
    EXPECT_FALSE(find("projectsEmpty"));
    auto* row = find("project:" + project->idString())->findChild<HostingButton*>("projectRow");
    EXPECT_TRUE(qobject_cast<CorvaneCommandRow*>(row->face())->isActive());
    EXPECT_EQ(find<CorvaneCollapsibleSection>("section.contextExpanded")->findChild<QLabel*>("title")->text(),
              "Site");
}

// The column is drawn anew after a theme change, a change in the runtime or another project picked; a
// press on a card that lands just before that redraw, released just after it, still does what the card
// does.
TEST_F(RowsTest, AClickOnACardHoldsWhenTheColumnIsRedrawnBetweenPressAndRelease) {
    const auto first =
        runtime->projectStore().addProject(QDir::homePath() + "/first", QStringLiteral("First"));
    const auto second =
        runtime->projectStore().addProject(QDir::homePath() + "/second", QStringLiteral("Second"));
    const auto third =
        runtime->projectStore().addProject(QDir::homePath() + "/third", QStringLiteral("Third"));
    ASSERT_TRUE(first && second && third);
    // A project picked is listed first, so its card moves; the one listed last stays where it is while
    // the one listed second is picked, once a pick is later than every project's creation.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDateTime::currentDateTimeUtc() > third->createdAt; },
                                otherProcessWait));
    runtime->projectStore().selectProject(first->id, "test");
    const auto listed = [&] { return runtime->projectStore().projectListSnapshot().projects; };
    const RemoteProject last = listed().last();
    openSidebar();
    const QPalette original = QApplication::palette();
    const std::vector<std::pair<const char*, std::function<void()>>> redraws = {
        {"a dark theme", [] { QApplication::setPalette(darkTestPalette()); }},
        {"the light theme again", [&] { QApplication::setPalette(original); }},
        {"the runtime's state moving on", [&] { runtime->selections().bumpSidebarStateRevision(); }},
        {"another project picked", [&] { runtime->projectStore().selectProject(listed().at(1).id, "test"); }},
    };
    struct Card {
        const char* name;
        std::function<QAbstractButton*()> find;
        // What the click sends out, from the commands and the actions.
        std::function<QStringList()> sent;
        QStringList expected;
    };
    auto* provider = find<QAbstractButton>("providerRow");
    ASSERT_TRUE(provider);
    const QString providerID = provider->parentWidget()->objectName().section(':', 1);
    const std::vector<Card> cards = {
        {"a project's card",
         [&] { return find("project:" + last.idString())->findChild<QAbstractButton*>("projectRow"); },
         [&] { return commands; }, QStringList{"/project_use " + last.idString()}},
        {"a provider's card",
         [&] { return find("provider:" + providerID)->findChild<QAbstractButton*>("providerRow"); },
         [&] { return actions; }, QStringList{"provider:custom:use:" + providerID}},
        {"the work profile's button", [&] { return find<QAbstractButton>("workProfileButton"); },
         [&] {
             QStringList sent = actions;
             if (auto* picker = view->contextSection()->profilePopover(); picker && picker->isVisible()) {
                 sent << QStringLiteral("profile picker shown");
                 picker->close();
             }
             return sent;
         },
         QStringList{"profile picker shown"}},
        {"the Telegram tile", [&] { return find<QAbstractButton>("telegramTile"); }, [&] { return commands; },
         QStringList{"/telegram"}},
    };
    for (const Card& card : cards)
        for (const auto& [why, redraw] : redraws) {
            SCOPED_TRACE(std::string(card.name) + ", " + why);
            QAbstractButton* pressed = card.find();
            ASSERT_TRUE(pressed);
            scrollIntoView(pressed);
            settle();
            const QPoint where = pressed->mapTo(view.get(), pressed->rect().center());
            commands.clear();
            actions.clear();
            const QStringList contextBefore = contextRowPlaces(*view);
            redraw();
            QTest::mousePress(view->windowHandle(), Qt::LeftButton, {}, where);
            // Whatever the redraw queued runs before this.
            bool drawn = false;
            QTimer::singleShot(0, view.get(), [&] { drawn = true; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return drawn; }, otherProcessWait));
            // Nor does the context panel go blank or shift for a moment while it is drawn anew.
            EXPECT_EQ(contextRowPlaces(*view).join(" | ").toStdString(),
                      contextBefore.join(" | ").toStdString());
            QTest::mouseRelease(view->windowHandle(), Qt::LeftButton, {}, where);
            settle();
            EXPECT_EQ(card.sent(), card.expected);
        }
    QApplication::setPalette(original);
}

// The colour a label's text is drawn in on the sidebar as shown: the pixel of its place that stands
// farthest from the card behind it (read at the place's corner), where a stroke covers a whole pixel.
QColor drawnTextColour(const QImage& shot, const QRect& place) {
    const QColor behind = shot.pixelColor(place.topLeft());
    QColor farthest = behind;
    int most = -1;
    for (int y = place.top(); y <= place.bottom(); ++y)
        for (int x = place.left(); x <= place.right(); ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            const int distance = std::abs(pixel.red() - behind.red()) +
                                 std::abs(pixel.green() - behind.green()) +
                                 std::abs(pixel.blue() - behind.blue());
            if (distance > most) {
                most = distance;
                farthest = pixel;
            }
        }
    return farthest;
}

// A label on a button's face (the work profile's, a section's eyebrow, the Telegram tile's texts) is drawn
// in the colour the theme gives it, as its neighbours off a button are, in both palettes.
TEST_F(RowsTest, EveryLabelInViewIsDrawnInTheColourItWasGiven) {
    const auto project =
        runtime->projectStore().addProject(QDir::homePath() + "/site", QStringLiteral("Site"));
    ASSERT_TRUE(project);
    runtime->projectStore().selectProject(project->id, "test");
    // Tall enough that the whole column is in view.
    openSidebar(348, 3200);
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark)
            QApplication::setPalette(darkTestPalette());
        settle();
        const QImage shot = view->grab().toImage();
        QStringList checked;
        for (QLabel* label : view->findChildren<QLabel*>()) {
            const QRect place(label->mapTo(view.get(), QPoint(0, 0)), label->size());
            if (label->text().trimmed().isEmpty() || !label->isVisibleTo(view.get()) ||
                !label->palette().isBrushSet(QPalette::Active, QPalette::WindowText) ||
                !view->rect().contains(place) || label->visibleRegion().isEmpty())
                continue;
            const QColor given = label->palette().color(QPalette::WindowText);
            const QColor drawn = drawnTextColour(shot, place);
            const int off = std::abs(drawn.red() - given.red()) + std::abs(drawn.green() - given.green()) +
                            std::abs(drawn.blue() - given.blue());
            EXPECT_LE(off, 24) << label->text().toStdString() << ": drawn " << drawn.name().toStdString()
                               << ", given " << given.name().toStdString();
            checked << label->text();
        }
        for (const char* onAButton : {"PROFILE", "CONTEXT", "Telegram"})
            EXPECT_TRUE(checked.contains(onAButton))
                << onAButton << " in " << checked.join(", ").toStdString();
    }
    QApplication::setPalette(original);
}

TEST_F(RowsTest, ChoosingTheSelectedProfileClosesThePickerMarksProfileAndSelectsItInTheRuntime) {
    openSidebar();
    const qint64 revision = runtime->selections().sidebarStateRevision();
    click(find<QAbstractButton>("workProfileButton"));
    auto* picker = view->contextSection()->profilePopover();
    ASSERT_TRUE(picker && picker->isVisible());
    EXPECT_TRUE(
        picker->findChild<QWidget*>("profileCard.default")->findChild<QLabel*>("checkmark.circle.fill"));
    EXPECT_TRUE(picker->findChild<QWidget*>("profileCard.reviewer")->findChild<QLabel*>("circle"));

    click(picker->findChild<QAbstractButton*>("profileCard.default"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->contextSection()->profilePopover(); }, otherProcessWait));
    EXPECT_EQ(view->activeCommandToken(), "/profile");
    EXPECT_EQ(activeCommandRows(*view), QStringList{"/profile"});
    EXPECT_GT(runtime->selections().sidebarStateRevision(), revision);
    EXPECT_TRUE(commands.isEmpty());

    click(find<QAbstractButton>("workProfileButton"));
    click(view->contextSection()->profilePopover()->findChild<QAbstractButton*>("profileCard.reviewer"));
    EXPECT_EQ(runtime->selections().workProfile().id, "reviewer");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return find<QAbstractButton>("workProfileButton")->accessibleName().contains("Reviewer"); },
        otherProcessWait));
}

TEST_F(RowsTest, ACollapsedSectionIsStoredAndStaysCollapsedAfterARestart) {
    openSidebar();
    auto* section = find<CorvaneCollapsibleSection>("section.commandsExpanded");
    ASSERT_TRUE(section && section->isExpanded());
    click(section->headerButton());
    EXPECT_FALSE(section->isExpanded());
    EXPECT_EQ(SidebarSettings::commandsExpanded.stored(settings), std::optional<bool>(false));

    openSidebar();
    EXPECT_FALSE(find<CorvaneCollapsibleSection>("section.commandsExpanded")->isExpanded());
    EXPECT_TRUE(find<CorvaneCollapsibleSection>("section.contextExpanded")->isExpanded());
}

// One frame of a section as drawn: its height, where its content stands (and which share of it has gone up
// past the top edge: the scroll bar coming or going rewraps the rows, so the content's height changes in
// flight) and how opaque it is, where the chevron points.
struct SectionFrame {
    int height;
    int contentTop;
    double hiddenShare;
    double opacity;
    double chevron;
    bool contentShown;
};

SectionFrame frameOf(const CorvaneCollapsibleSection& section) {
    QWidget* content = section.content();
    const auto* fade = qobject_cast<QGraphicsOpacityEffect*>(content->parentWidget()->graphicsEffect());
    const int top = content->mapTo(&section, QPoint(0, 0)).y();
    // 12 below the header's text, which keeps the focus ring's gutter inside the button.
    const int restingTop = section.headerButton()->height() - CorvaneCollapsibleSection::focusRingGutter + 12;
    return {section.height(),
            top,
            double(restingTop - top) / (content->height() + 12),
            fade && fade->isEnabled() ? fade->opacity() : 1.0,
            static_cast<CollapsibleSectionHeaderButton*>(section.headerButton())->chevronRotation(),
            content->isVisibleTo(&section)};
}

// Every place and height the header row takes, told by its own move and resize events: the layouts run
// from posted events between two frames of the clock, and what they do there is drawn too.
class HeaderPlaces : public QObject {
public:
    explicit HeaderPlaces(QWidget& header) : m_header(header) { header.installEventFilter(this); }
    // Whether each place the header took had `rest`'s top-left corner and height (its width follows the
    // sidebar's scroll bar, which comes and goes).
    bool allAt(const QRect& rest, std::string& taken) const {
        bool same = true;
        for (const QRect& place : m_places) {
            taken += std::to_string(place.y()) + "+" + std::to_string(place.height()) + " ";
            same = same && place.topLeft() == rest.topLeft() && place.height() == rest.height();
        }
        return same;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_header && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
            m_places.append(m_header.geometry());
        return false;
    }

private:
    QWidget& m_header;
    QList<QRect> m_places;
};

// The frames from now until the section rests, one per 16 ms of the animation clock, and how long that
// took on it.
QList<SectionFrame> framesUntilRest(const CorvaneCollapsibleSection& section, SteppedAnimationClock& clock,
                                    int& milliseconds) {
    QList<SectionFrame> frames;
    milliseconds = 0;
    while (section.isAnimating() && milliseconds < 3000) {
        clock.step(16);
        milliseconds += 16;
        frames.append(frameOf(section));
    }
    return frames;
}

// A click anywhere on the header row (the gap before the chevron too) or Space on it springs the content
// up and away while the chevron turns right, and back; a reversal mid-flight turns back from where the
// content is; a change made in another window applies at once. The header stays where it is, as tall as
// it is, all the while: only the content moves.
TEST_F(RowsTest, ASectionHeaderSpringsItsContentAwayAndBackAndTurnsTheChevron) {
    openSidebar();
    auto* section = find<CorvaneCollapsibleSection>("section.commandsExpanded");
    ASSERT_TRUE(section);
    QAbstractButton* header = section->headerButton();
    settle();
    SteppedAnimationClock clock;
    const QRect headerAtRest = header->geometry();
    const HeaderPlaces headerPlaces(*header);
    const SectionFrame open = frameOf(*section);
    ASSERT_TRUE(open.contentShown);
    EXPECT_EQ(open.chevron, 0);
    EXPECT_EQ(open.opacity, 1.0);
    EXPECT_EQ(open.hiddenShare, 0);
    const int headerHeight = header->height();

    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(header->width() - 28 - 4, header->height() / 2));
    EXPECT_FALSE(section->isExpanded());
    EXPECT_EQ(SidebarSettings::commandsExpanded.stored(settings), std::optional<bool>(false));
    int took = 0;
    QList<SectionFrame> frames = framesUntilRest(*section, clock, took);
    // A spring of 0.18 s settles in about a quarter of a second.
    EXPECT_GE(took, 160);
    EXPECT_LE(took, 400);
    int between = 0;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const SectionFrame& frame = frames[i];
        if (frame.chevron < -5 && frame.chevron > -85 && frame.opacity > 0.05 && frame.opacity < 0.95 &&
            frame.hiddenShare > 0.05 && frame.hiddenShare < 0.95 && frame.height < open.height &&
            frame.height > headerHeight)
            ++between;
        // Upwards all the way, apart from the spring's slight overshoot.
        if (i > 0 && frame.contentShown) {
            EXPECT_GE(frame.hiddenShare, frames[i - 1].hiddenShare - 0.01) << i;
        }
    }
    EXPECT_GE(between, 3);
    const SectionFrame shut = frames.last();
    EXPECT_EQ(shut.chevron, -90);
    EXPECT_FALSE(shut.contentShown);
    EXPECT_EQ(shut.height, headerHeight);

    // Space on the focused header opens it again; a second press mid-flight turns it back from there.
    header->setFocus();
    QTest::keyClick(header, Qt::Key_Space);
    EXPECT_TRUE(section->isExpanded());
    for (int step = 0; step < 4; ++step)
        clock.step(16);
    ASSERT_TRUE(section->isAnimating());
    const SectionFrame before = frameOf(*section);
    EXPECT_TRUE(before.contentShown);
    EXPECT_GT(before.chevron, -85);
    EXPECT_LT(before.chevron, -5);
    QTest::keyClick(header, Qt::Key_Space);
    EXPECT_FALSE(section->isExpanded());
    clock.step(16);
    const SectionFrame after = frameOf(*section);
    // A frame's travel at most, not a jump back to either end.
    EXPECT_LE(std::abs(after.hiddenShare - before.hiddenShare), 0.2);
    EXPECT_LE(std::abs(after.chevron - before.chevron), 18.0);
    frames = framesUntilRest(*section, clock, took);
    EXPECT_EQ(frames.last().chevron, -90);
    EXPECT_FALSE(frames.last().contentShown);

    QTest::keyClick(header, Qt::Key_Space);
    frames = framesUntilRest(*section, clock, took);
    const SectionFrame reopened = frames.last();
    EXPECT_EQ(reopened.chevron, 0);
    EXPECT_EQ(reopened.opacity, 1.0);
    // The whole content again, under the header and its spacing.
    EXPECT_EQ(reopened.hiddenShare, 0);
    EXPECT_EQ(reopened.height, headerHeight + 12 + section->content()->height());
    std::string taken;
    EXPECT_TRUE(headerPlaces.allAt(headerAtRest, taken))
        << "at rest " << headerAtRest.y() << "+" << headerAtRest.height() << ", took " << taken;

    // Another window closed it: no spring here.
    ASSERT_TRUE(SidebarSettings::commandsExpanded.write(settings, false));
    settle();
    EXPECT_FALSE(section->isAnimating());
    EXPECT_EQ(frameOf(*section).chevron, -90);
    EXPECT_FALSE(frameOf(*section).contentShown);
}

TEST(TelegramTileStateTest, TheTokenIsShownMaskedOrAsConfiguredAndBlanksCountAsUnset) {
    struct Case {
        QString token, chat;
        bool running;
        bool configured;
        QString value, detail;
    };
    const QList<Case> cases = {
        {"1234567890:ABCDEFG", "42", false, true, "Ready", "Token 123456...DEFG · chat 42"},
        {"1234567890:ABCDEFG", " 42 ", true, true, "Connected", "Token 123456...DEFG · chat 42"},
        {"0123456789", "42", false, true, "Ready", "Token configured · chat 42"},
        {"01234567890", "42", false, true, "Ready", "Token 012345...7890 · chat 42"},
        {" \n\t ", "42", true, false, "Set up", "No bot token"},
        {"1234567890:ABCDEFG", "  ", true, false, "Set up", "Token set, no chat ID"},
        // User-perceived characters: a flag is one.
        {u"🇰🇷🇰🇷🇰🇷123456789"_qs, "7", false, true, "Ready", u"Token 🇰🇷🇰🇷🇰🇷123...6789 · chat 7"_qs},
    };
    for (const Case& c : cases) {
        const TelegramTileState state = TelegramTileState::from(c.token, c.chat, c.running);
        EXPECT_EQ(state.isConfigured, c.configured) << c.token.toStdString();
        EXPECT_EQ(state.value, c.value) << c.token.toStdString();
        EXPECT_EQ(state.detail, c.detail) << c.token.toStdString();
    }
}

TEST_F(RowsTest, TheTelegramTileFollowsTheSettingsAndTheRunningBridgeInTheAccentColour) {
    FakeBotAPIServer server;
    ASSERT_TRUE(server.listen());
    env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
    openSidebar();
    auto tileText = [&] {
        auto* tile = find<HostingButton>("telegramTile");
        const auto* value = tile->face()->findChild<QLabel*>("value");
        const auto* detail = tile->face()->findChild<QLabel*>("detail");
        return value->text() + " / " + (detail ? detail->text() : QString());
    };
    EXPECT_EQ(tileText(), "Set up / No bot token");

    (void)VocabularySettings::telegramBotToken.write(settings, server.token());
    (void)VocabularySettings::telegramChatID.write(settings, "42");
    settle();
    EXPECT_TRUE(tileText().startsWith("Ready / Token ")) << tileText().toStdString();
    EXPECT_FALSE(tileText().contains(server.token())) << "the whole token never shows";

    runtime->startBridge();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tileText().startsWith("Connected"); }, otherProcessWait))
        << tileText().toStdString();
    EXPECT_EQ(find("telegramTile")->property("tint").value<QColor>(),
              CorvaneTheme::color(CorvaneTheme::Colour::accent, view.get()));
    click(find<QAbstractButton>("telegramTile"));
    EXPECT_EQ(commands, QStringList{"/telegram"});
}

// What the sidebar says of the bridge and its Telegram tile, read as a person reads them.
struct BridgeLook {
    QString bridge; // the state row's value
    QString error;  // the line under it; empty when there is none
    QString tile;   // the Telegram tile's value
};

class BridgeErrorTest : public SidebarTest {
protected:
    void SetUp() override {
        SidebarTest::SetUp();
        ASSERT_TRUE(server.listen());
        env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
        (void)VocabularySettings::telegramBotToken.write(settings, server.token());
        (void)VocabularySettings::telegramChatID.write(settings, "42");
    }
    // The one on screen: a redraw leaves the old views to go later.
    template <typename T = QWidget> T* shown(const QString& objectName) const {
        for (T* widget : view->findChildren<T*>(objectName))
            if (widget->isVisibleTo(view.get()))
                return widget;
        return nullptr;
    }
    BridgeLook look() const {
        BridgeLook seen;
        if (auto* row = shown("contextBridge"))
            seen.bridge = row->findChild<ElidedLabel*>("value")->text();
        if (auto* label = shown<QLabel>("contextBridgeError"))
            seen.error = label->text();
        if (auto* tile = shown<HostingButton>("telegramTile"))
            seen.tile = tile->face()->findChild<QLabel*>("value")->text();
        return seen;
    }
    bool waitFor(const std::function<bool(const BridgeLook&)>& seen) {
        return QTest::qWaitFor([&] { return seen(look()); }, otherProcessWait);
    }

    FakeBotAPIServer server;
};

TEST_F(BridgeErrorTest, TelegramOutOfReachShowsUnderTheRunningBridgeUntilTelegramAnswers) {
    (void)VocabularySettings::telegramLastUpdateID.write(settings, 1);
    bool offline = true;
    server.refuse({"getUpdates", [&](const FakeBotRequest&) { return offline; }, -1},
                  FakeBotReply::dropped());
    openSidebar();
    runtime->windowFront().startBridge();
    ASSERT_TRUE(waitFor([](const BridgeLook& seen) {
        return !seen.error.isEmpty() && !seen.bridge.isEmpty();
    })) << look().error.toStdString();
    const BridgeLook out = look();
    EXPECT_EQ(out.bridge, "Running");
    EXPECT_TRUE(out.error.startsWith("Telegram request failed: ")) << out.error.toStdString();
    EXPECT_TRUE(out.error.endsWith(". Corvane tries again by itself.")) << out.error.toStdString();
    EXPECT_EQ(out.tile, "Not connected");

    offline = false;
    EXPECT_TRUE(waitFor([](const BridgeLook& seen) {
        return seen.error.isEmpty() && seen.tile == "Connected";
    })) << look().error.toStdString()
        << " / " << look().tile.toStdString();
    EXPECT_EQ(look().bridge, "Running");
}

TEST_F(BridgeErrorTest, ARefusedTokenShowsWhyTheBridgeStoppedAndWhatToDo) {
    server.refuse({"getUpdates", {}, -1}, FakeBotReply::telegramError(401, "Unauthorized"));
    openSidebar();
    runtime->windowFront().startBridge();
    ASSERT_TRUE(waitFor([](const BridgeLook& seen) {
        return seen.bridge == "Stopped" && !seen.error.isEmpty();
    })) << look().bridge.toStdString();
    const BridgeLook out = look();
    EXPECT_EQ(out.error,
              "Telegram refused the bot token (HTTP 401): set the token BotFather gave you in the "
              "Telegram settings. The bridge stopped; start Corvane again once the token is right.");
    EXPECT_EQ(out.tile, "Not connected");
    EXPECT_EQ(shown("contextBridgeError")->accessibleName(), "BRIDGE: " + out.error);
}

// The line that says why the bridge failed has a steady place: it comes while the pointer rests on the
// column without moving the panels below (it shows at once, whole, over them), and takes its room once
// the pointer has left.
TEST_F(BridgeErrorTest, TheBridgeErrorLineMovesNothingUnderThePointer) {
    server.refuse({"getUpdates", {}, -1}, FakeBotReply::telegramError(401, "Unauthorized"));
    openSidebar();
    QWidget* projects = find(QStringLiteral("panel.projectsExpanded"));
    ASSERT_TRUE(projects);
    const auto projectsAt = [&] { return projects->mapToGlobal(QPoint(0, 0)); };
    const QPoint pointer = projects->mapToGlobal(QPoint(40, 20));
    QCursor::setPos(pointer);
    settle();
    const QPoint before = projectsAt();
    runtime->windowFront().startBridge();
    ASSERT_TRUE(waitFor([](const BridgeLook& seen) { return !seen.error.isEmpty(); }));
    settle();
    auto* line = shown<QLabel>(QStringLiteral("contextBridgeError"));
    ASSERT_TRUE(line);
    EXPECT_EQ(projectsAt(), before) << "the error line moved the projects under the pointer";
    EXPECT_GE(line->height(), line->heightForWidth(line->width())) << "the error line waits to be seen";

    QCursor::setPos(view->mapToGlobal(QPoint(view->width() + 200, 0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return projectsAt().y() > before.y(); }, otherProcessWait));
    EXPECT_LE(line->mapToGlobal(QPoint(0, line->height())).y(), projectsAt().y());
}

} // namespace
} // namespace corvane::test
