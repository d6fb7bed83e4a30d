#include "Shell/StepsInFlightWait.h"

#include "Kit/QuestionSheet.h"
#include "Localization/LocalizedText.h"
#include "Process/StepInFlight.h"

#include <QEventLoop>
#include <QLocale>
#include <QPointer>
#include <QTimer>

namespace corvane {

namespace {

// How often the wait looks whether the steps have finished: they end on threads of their own.
constexpr std::chrono::milliseconds pollInterval{100};

// The wait standing, if one is: there is one program end, and one wait in it.
QPointer<QEventLoop> standingWait;

} // namespace

void waitForStepsInFlight() {
    const QStringList titles = StepInFlight::titles();
    if (titles.isEmpty())
        return;
    using Kind = QuestionChoice::Kind;
    // No window is left to hold it: the sheet stands on its own on the screen. Return does
    // not quit, as quitting now cuts the step.
    QuestionSheet sheet(
        {.objectName = QStringLiteral("stepsInFlightWait"),
         .title = localizedText(QStringLiteral("quit.stepsInFlight.title")),
         .message = localizedText(QStringLiteral("quit.stepsInFlight.message"), QStringLiteral("App"),
                                  {QLocale().createSeparatedList(titles)}),
         .choices = {{localizedText(QStringLiteral("quit.stepsInFlight.quit")),
                      QStringLiteral("quitNowButton"), Kind::discard}},
         .defaultChoice = -1},
        nullptr);
    QEventLoop loop;
    QObject::connect(&sheet, &QuestionSheet::chosen, &loop, &QEventLoop::quit);
    // Escape and the window manager's close only hide the sheet; the wait goes on, and so must its window.
    QObject::connect(&sheet, &QDialog::rejected, &sheet, [&sheet] { sheet.open(); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
        if (StepInFlight::titles().isEmpty())
            loop.quit();
    });
    poll.start(pollInterval);
    sheet.open();
    standingWait = &loop;
    loop.exec();
}

void endWaitForStepsInFlight() {
    if (standingWait)
        standingWait->quit();
}

} // namespace corvane
