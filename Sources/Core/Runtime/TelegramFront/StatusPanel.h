#pragma once

#include "Vocabulary/BridgeSurfaceKeyboard.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace corvane {

class BridgeLog;
class ChatOutbox;
class RemoteProjectStore;
class RuntimeSelections;
class TelegramFrontAdapter;

// Each chat's status panel: one bot message showing the selected agent and project, kept current by
// editing it in place after every answered text and tap. A panel the bot can no longer edit is forgotten.
class StatusPanel : public QObject {
    Q_OBJECT
public:
    StatusPanel(TelegramFrontAdapter& front, ChatOutbox& outbox, RuntimeSelections& selections,
                RemoteProjectStore& projects, BridgeLog& log, QObject* parent = nullptr);

    // "codex: Alpha", or "codex: no project" when none (or a removed one) is selected.
    QString summaryLine() const;
    static BridgeSurfaceKeyboard keyboard();
    // Edits the chat's panel, when it has one. Never fails; what goes wrong is logged.
    QCoro::Task<void> refresh(QString token, QString chatID);

private:
    TelegramFrontAdapter& m_front;
    ChatOutbox& m_outbox;
    RuntimeSelections& m_selections;
    RemoteProjectStore& m_projects;
    BridgeLog& m_log;
};

} // namespace corvane
