#pragma once

#include "Vocabulary/BridgeConfig.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <expected>

namespace corvane {

class BridgeLog;
class BridgeMessagePublishing;
class ChatOutbox;
class InteractionHosts;
class OutboundDelivery;
class StatusPanel;
class SurfaceActions;
class TelegramFrontAdapter;
struct TelegramCallbackQuery;

// A tapped inline button in the Telegram chat: checks who tapped where, hands the button's data to the
// shared button path, answers the tap with the outcome's notice, puts the outcome's replacement in the
// place of the tapped message (through the chat's outbox, its attachments as documents below it) and
// sends what the outcome appends. A tap from a stranger gets no answer at all, so they learn nothing.
class CallbackQueries : public QObject {
    Q_OBJECT
public:
    // Why the handling of a tap stopped; the update task logs it.
    using Result = std::expected<void, QString>;

    CallbackQueries(TelegramFrontAdapter& front, SurfaceActions& actions, OutboundDelivery& delivery,
                    ChatOutbox& outbox, InteractionHosts& hosts, StatusPanel& statusPanel, BridgeLog& log,
                    QObject* parent = nullptr);

    QCoro::Task<Result> handle(TelegramCallbackQuery query, BridgeConfig config);
    // Where a tap's outcome is also shown to the window and the terminal; nowhere without one.
    void setPublishing(BridgeMessagePublishing* publishing) { m_publishing = publishing; }

private:
    QCoro::Task<void> answer(QString token, QString queryID, std::optional<QString> text);

    TelegramFrontAdapter& m_front;
    SurfaceActions& m_actions;
    OutboundDelivery& m_delivery;
    ChatOutbox& m_outbox;
    InteractionHosts& m_hosts;
    StatusPanel& m_statusPanel;
    BridgeLog& m_log;
    BridgeMessagePublishing* m_publishing = nullptr;
};

} // namespace corvane
