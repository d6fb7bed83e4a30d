#pragma once

#include "Conversation/NotificationClock.h"
#include "Vocabulary/BridgeSurfaceEvent.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// The short notice the page shows in place of status lines: at most one on display, lines that arrive in
// quick succession gathered into one, each notice gone a little over five seconds after it was shown.
class TransientNotifications {
public:
    struct Notification {
        QUuid id{}; // a notice that takes over the displayed one keeps its id, so the page updates it
        QString text{};
        BridgeSurfaceEvent::Kind kind = BridgeSurfaceEvent::Kind::statusUpdate;
        QDateTime createdAt{};

        bool operator==(const Notification&) const = default;
    };

    static constexpr std::chrono::milliseconds batchDelay{2000};
    static constexpr std::chrono::milliseconds minimumSpacing{2000};
    static constexpr std::chrono::milliseconds expiryPollPeriod{500};
    static constexpr std::chrono::milliseconds lifetime{5000};
    static constexpr qsizetype maximumLines = 12;

    // `changed` is called whenever what is on display changed.
    TransientNotifications(NotificationClock& clock, std::function<void()> changed);
    ~TransientNotifications();

    // Status, work-information and error events without buttons or a file change.
    static bool isTransientNotificationEvent(const BridgeSurfaceEvent& event);
    // The text's lines (CR LF and CR read as LF, empty lines kept), the last 12.
    static QStringList transientNotificationLines(const QString& text);

    const QList<Notification>& notifications() const { return m_shown; }
    bool isGathering() const { return m_pending.has_value(); }

    // `runStatus`: an agent's word on its run under way ("… is working"), which its answer ends.
    void enqueue(const QString& text, BridgeSurfaceEvent::Kind kind, bool replace, bool runStatus = false);
    void flushPending();
    void expire();
    // The run's answer is shown, or the run is over: what its status said no longer holds, on display or
    // on its way. Other notices keep their time. True when what is on display changed.
    bool endRunStatus();

private:
    struct Pending {
        QUuid id;
        QStringList lines;
        BridgeSurfaceEvent::Kind kind;
        bool runStatus;
    };

    bool canShowNow() const;
    void show(const QUuid& id, const QStringList& lines, BridgeSurfaceEvent::Kind kind, bool runStatus);
    void startExpiryIfNeeded();
    QUuid displayedOrNewID() const;

    NotificationClock& m_clock;
    std::function<void()> m_changed;
    QList<Notification> m_shown;
    bool m_shownIsRunStatus = false;
    std::optional<Pending> m_pending;
    std::optional<QDateTime> m_lastDisplayedAt;
    std::unique_ptr<ScheduledCall> m_batch;
    std::unique_ptr<ScheduledCall> m_expiry;
};

} // namespace corvane
