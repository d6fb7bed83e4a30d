#include "Telegram/TelegramSingleSendBody.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace corvane {

TelegramSingleSendBody::TelegramSingleSendBody(QByteArray bytes, QObject* parent)
    : QIODevice(parent), m_bytes(std::move(bytes)) {
    // Unbuffered, so that what readData hands out is exactly what the reader has taken.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

TelegramSingleSendBody::~TelegramSingleSendBody() {
    readThrough();
}

void TelegramSingleSendBody::whenReadThrough(std::function<void()> then) {
    m_whenReadThrough = std::move(then);
    if (m_bytes.isEmpty())
        readThrough();
}

void TelegramSingleSendBody::readThrough() {
    if (const auto then = std::exchange(m_whenReadThrough, nullptr))
        then();
}

bool TelegramSingleSendBody::seek(qint64 position) {
    // Forward is fine (nothing is sent twice); back over bytes already handed out is a second send.
    if (position < m_furthestRead)
        return false;
    return QIODevice::seek(position);
}

qint64 TelegramSingleSendBody::readData(char* data, qint64 maximumSize) {
    const qint64 position = pos();
    const qint64 count = std::clamp<qint64>(m_bytes.size() - position, 0, maximumSize);
    if (count > 0) {
        std::memcpy(data, m_bytes.constData() + position, size_t(count));
        m_furthestRead = std::max(m_furthestRead, position + count);
        if (m_furthestRead == m_bytes.size())
            readThrough();
    }
    return count;
}

qint64 TelegramSingleSendBody::writeData(const char*, qint64) {
    return -1;
}

} // namespace corvane
