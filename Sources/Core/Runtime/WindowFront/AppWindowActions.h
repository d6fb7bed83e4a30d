#pragma once

#include "Runtime/Input/SurfaceActions.h"
#include "Vocabulary/BridgeSurfaceActionOutcome.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace corvane {

class AppSurfaceReplies;
class BridgeLog;

// A button tapped in the desktop window: the bridge-log panel's own buttons, or any action id a
// Telegram button could carry. The answer is drawn in the window, logged, and kept in step with the
// Telegram copy of the panel (edited in place when Telegram shows it already). Main thread only.
class AppWindowActions : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<BridgeConfig()> loadConfig;
    };

    static constexpr qsizetype logsPanelEntries = 40;
    static constexpr int logsPanelEntryCharacters = 400;

    AppWindowActions(SurfaceActions& actions, AppSurfaceReplies& replies, BridgeLog& log, Hooks hooks,
                     QObject* parent = nullptr);

    QCoro::Task<BridgeSurfaceActionOutcome> perform(QString actionID, std::optional<QString> sourceHostKey,
                                                    std::optional<QString> selectedTitle);
    BridgeSurfaceMessage logsPanelMessage() const;
    // Empties the bridge log, leaving the one line that says who cleared it.
    void clearLog();

private:
    SurfaceActions& m_actions;
    AppSurfaceReplies& m_replies;
    BridgeLog& m_log;
    Hooks m_hooks;
};

} // namespace corvane
