#include "Shell/QuitQuestions.h"

#include "Conversation/BridgeConversationController.h"
#include "Inspector/BridgeInspectorView.h"
#include "Kit/QuestionSheet.h"
#include "Localization/LocalizedText.h"
#include "Shell/ContentView.h"
#include "Shell/MainWindow.h"

#include <QLocale>
#include <QPointer>

#include <utility>

namespace corvane {

namespace {

// The rows of every window that the conversation file could not take, told in one question over the
// first such window. The windows may go while it is open; a window gone takes its rows with it.
bool mayLoseUnsavedRows(const QList<QPointer<MainWindow>>& windows) {
    qsizetype count = 0;
    QString reason;
    QPointer<MainWindow> host;
    for (const QPointer<MainWindow>& window : windows) {
        if (!window)
            continue;
        if (const auto unsaved = window->content().conversation().unsavedRows()) {
            count += unsaved->count;
            if (!host) {
                host = window;
                reason = unsaved->reason;
            }
        }
    }
    if (!host)
        return true;
    using Kind = QuestionChoice::Kind;
    const std::optional<qsizetype> answer =
        QuestionSheet::ask(host, {.objectName = QStringLiteral("unsavedRowsQuestion"),
                                  .title = localizedText(QStringLiteral("quit.unsavedRows.title")),
                                  .message = localizedCountText(QStringLiteral("quit.unsavedRows.message"),
                                                                count, {QLocale().toString(count), reason}),
                                  .choices = {{localizedText(QStringLiteral("quit.unsavedRows.quit")),
                                               QStringLiteral("quitAnywayButton"), Kind::destructive},
                                              {localizedText(QStringLiteral("quit.unsavedRows.cancel")),
                                               QStringLiteral("keepOpenButton"), Kind::cancel}},
                                  .defaultChoice = 1});
    return answer == 0;
}

} // namespace

bool QuitQuestions::mayClose(const QList<MainWindow*>& windows) {
    if (m_asking)
        return false;
    m_asking = true;
    // Watched: each question spins an event loop in which a window may close.
    QList<QPointer<MainWindow>> watched;
    for (MainWindow* window : windows)
        watched.append(window);
    bool agreed = true;
    for (const QPointer<MainWindow>& window : std::as_const(watched)) {
        if (!window)
            continue;
        if (BridgeInspectorView* inspector = window->content().inspector();
            inspector && !inspector->settleUnsavedEdits()) {
            agreed = false;
            break;
        }
    }
    if (agreed)
        agreed = mayLoseUnsavedRows(watched);
    m_asking = false;
    return agreed;
}

} // namespace corvane
