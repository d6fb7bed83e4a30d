#include "Platform/UnreadableDataFiles.h"

#include <QMutexLocker>

namespace corvane {

namespace {

// A program with no front never takes them: it keeps the newest alone.
constexpr qsizetype untoldCapacity = 64;

} // namespace

UnreadableDataFiles& UnreadableDataFiles::shared() {
    static UnreadableDataFiles* record = new UnreadableDataFiles;
    return *record;
}

void UnreadableDataFiles::record(const QString& keptAt) {
    append({Entry::Kind::setAside, keptAt, {}});
}

void UnreadableDataFiles::recordUnreadableSettings(const QString& path, const QString& reason) {
    append({Entry::Kind::settingsUnreadable, path, reason});
}

void UnreadableDataFiles::recordReadInPart(const QString& keptAt, int read, int unread) {
    append({Entry::Kind::readInPart, keptAt, {}, read, unread});
}

void UnreadableDataFiles::append(Entry entry) {
    {
        QMutexLocker locker(&m_mutex);
        m_untold.append(std::move(entry));
        if (m_untold.size() > untoldCapacity)
            m_untold.remove(0, m_untold.size() - untoldCapacity);
    }
    emit recorded();
}

QList<UnreadableDataFiles::Entry> UnreadableDataFiles::take() {
    QMutexLocker locker(&m_mutex);
    return std::exchange(m_untold, QList<Entry>());
}

} // namespace corvane
