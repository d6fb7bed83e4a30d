#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

class QTimer;

namespace corvane {

// One timed action per key (a chat): scheduling under a key replaces what was pending there. The action
// runs on the main thread at its time unless it was cancelled or replaced first; one that has started
// runs to its end.
class ReminderScheduler : public QObject {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<void>()>;

    // The time, and the longest wait one timer can hold (a timer counts in int milliseconds, about 24.8
    // days): a later reminder waits in steps, and each step looks at the time again.
    struct Clock {
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        std::chrono::milliseconds longestWait{std::numeric_limits<int>::max()};
    };

    explicit ReminderScheduler(QObject* parent = nullptr);
    explicit ReminderScheduler(Clock clock, QObject* parent = nullptr);
    ~ReminderScheduler() override;

    void schedule(const QString& key, const QDateTime& fireDate, Action action);
    // Without a key, every pending reminder.
    void cancel(const std::optional<QString>& key = std::nullopt);

    bool isPending(const QString& key) const { return m_pending.contains(key); }
    std::optional<QDateTime> fireDate(const QString& key) const;

private:
    struct Pending {
        QDateTime fireDate;
        quint64 generation = 0;
        QTimer* timer = nullptr;
    };
    // Waits for what is left until `fireDate`, one step at most.
    void startStep(QTimer& timer, const QDateTime& fireDate) const;
    QCoro::Task<void> fire(QString key, quint64 generation, Action action);

    Clock m_clock;

    QHash<QString, Pending> m_pending;
    quint64 m_nextGeneration = 0;
};

} // namespace corvane
