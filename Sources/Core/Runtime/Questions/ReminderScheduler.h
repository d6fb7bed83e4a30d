#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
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

    using QObject::QObject;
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
    QCoro::Task<void> fire(QString key, quint64 generation, Action action);

    QHash<QString, Pending> m_pending;
    quint64 m_nextGeneration = 0;
};

} // namespace corvane
