#pragma once

#include <QMutex>
#include <QObject>
#include <QStringList>

namespace corvane {

// The data files this process moved aside because they could not be read. Start-up reads most of them
// (the settings, the stored conversation, the project selection log, ...) before any window listens, and
// a signal sent then reaches nobody: so every move is recorded, and whoever tells the user takes what is
// recorded when it is ready and hears of later moves through `recorded`. One record per process, since the
// moves happen in stores and file helpers that have no window to hand them to.
class SetAsideFiles final : public QObject {
    Q_OBJECT
public:
    static SetAsideFiles& shared();

    // Where a file went; from any thread.
    void record(const QString& keptAt);
    // The copies nobody has taken yet, oldest first: each is handed out once.
    QStringList take();

signals:
    // Sent from the thread that recorded; listeners on another thread hear it queued.
    void recorded();

private:
    SetAsideFiles() = default;

    QMutex m_mutex;
    QStringList m_untold;
};

} // namespace corvane
