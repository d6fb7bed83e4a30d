#pragma once

#include <QByteArray>
#include <QIODevice>

#include <functional>

namespace corvane {

// A request body that can be read through once and never rewound. When a connection closes before the
// answer, Qt's HTTP layer quietly sends the request again over a new connection, rewinding the body to do
// so; a message or document the server already took would then arrive twice. Refusing the rewind turns
// that resend into a failure of the call (QNetworkReply::ContentReSendError), which Qt honours for
// every upload device that is not a QBuffer.
class TelegramSingleSendBody : public QIODevice {
public:
    explicit TelegramSingleSendBody(QByteArray bytes, QObject* parent = nullptr);
    ~TelegramSingleSendBody() override;

    // Called once, on the reading thread, when the last byte has been read or the body goes unread.
    void whenReadThrough(std::function<void()> then);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    bool seek(qint64 position) override;
    bool reset() override { return seek(0); }

protected:
    qint64 readData(char* data, qint64 maximumSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void readThrough();

    QByteArray m_bytes;
    qint64 m_furthestRead = 0;
    std::function<void()> m_whenReadThrough;
};

} // namespace corvane
