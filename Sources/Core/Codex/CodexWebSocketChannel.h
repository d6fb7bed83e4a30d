#pragma once

#include "Codex/CodexAppServerExecutorError.h"
#include "Platform/OneShot.h"
#include "Platform/OrderedJson.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <deque>
#include <expected>

class QWebSocket;

namespace corvane {

// One websocket to the app-server carrying one JSON object per frame. Frames that arrive while nobody
// waits are queued, so none is lost between two receives; a close or failure wakes the waiting
// receive with an error instead of leaving it suspended.
class CodexWebSocketChannel : public QObject {
    Q_OBJECT

public:
    using Error = CodexAppServerExecutorError;

    explicit CodexWebSocketChannel(QObject* parent = nullptr);
    ~CodexWebSocketChannel() override;

    // Connects, sending `bearerToken` (when not empty) as the Authorization of the upgrade request.
    QCoro::Task<std::expected<void, Error>> open(QUrl url, QByteArray bearerToken);
    std::expected<void, Error> send(const QJsonObject& message);
    // The next message, kept with its text so that a search can meet its members in the order the
    // server wrote them.
    QCoro::Task<std::expected<OrderedJsonObject, Error>> receive();
    // Waits up to `within` for something to receive (a message, or the failure a receive then gives);
    // false when the time ran out first.
    QCoro::Task<bool> waitForMessage(std::chrono::milliseconds within);
    // Closes with "going away" and fails the pending and every later receive with `reason`.
    void close(const QString& reason = QStringLiteral("The connection was closed."));
    bool isOpen() const { return !m_failure.has_value() && m_connected; }

private:
    // Resumes the one waiting open or receive from the event loop, never from inside a socket signal,
    // and at most once however many frames arrived meanwhile.
    struct ChangeAwaiter {
        CodexWebSocketChannel* channel;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { channel->m_waiter = waiter; }
        void await_resume() const noexcept {}
    };
    ChangeAwaiter nextChange() { return ChangeAwaiter{this}; }
    void stateChanged();
    void resumeWaiter();

    struct Frame {
        QByteArray bytes;
        bool isText = true;
    };
    void fail(const QString& reason);

    QWebSocket* m_socket = nullptr;
    std::deque<Frame> m_frames;
    std::optional<QString> m_failure;
    bool m_connected = false;
    std::coroutine_handle<> m_waiter;
    bool m_resumePosted = false;
};

} // namespace corvane
