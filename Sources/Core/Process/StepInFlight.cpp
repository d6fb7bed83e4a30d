#include "Process/StepInFlight.h"

#include <QList>
#include <QMutex>

#include <utility>

namespace corvane {

namespace {

struct Held {
    QMutex mutex;
    quint64 next = 0;
    QList<std::pair<quint64, QString>> steps;
};

// Never destroyed: a step may still run on its thread while the program's static objects go.
Held& held() {
    static Held* const record = new Held;
    return *record;
}

} // namespace

StepInFlight::StepInFlight(QString title) {
    Held& record = held();
    const QMutexLocker locker(&record.mutex);
    m_id = record.next++;
    record.steps.append({m_id, std::move(title)});
}

StepInFlight::~StepInFlight() {
    Held& record = held();
    const QMutexLocker locker(&record.mutex);
    record.steps.removeIf([this](const auto& step) { return step.first == m_id; });
}

QStringList StepInFlight::titles() {
    Held& record = held();
    const QMutexLocker locker(&record.mutex);
    QStringList titles;
    for (const auto& step : std::as_const(record.steps))
        titles.append(step.second);
    return titles;
}

} // namespace corvane
