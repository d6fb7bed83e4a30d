#include "Platform/SetAsideFiles.h"

#include <QMutexLocker>

namespace corvane {

namespace {

// Nobody may ever take them (the command-line program has no window): the oldest go first.
constexpr qsizetype untoldCapacity = 64;

} // namespace

SetAsideFiles& SetAsideFiles::shared() {
    static SetAsideFiles* record = new SetAsideFiles;
    return *record;
}

void SetAsideFiles::record(const QString& keptAt) {
    {
        QMutexLocker locker(&m_mutex);
        m_untold.append(keptAt);
        if (m_untold.size() > untoldCapacity)
            m_untold.remove(0, m_untold.size() - untoldCapacity);
    }
    emit recorded();
}

QStringList SetAsideFiles::take() {
    QMutexLocker locker(&m_mutex);
    return std::exchange(m_untold, QStringList());
}

} // namespace corvane
