/*
 * Lets coroutines open a WebSocket and wait for its JSON messages. The socket's signals only
 * record what happened in m_connected, m_frames and m_failure and then call stateChanged(), which
 * posts a wake-up for the coroutine held in m_waiter; the woken loop tests that state again and
 * may go on waiting. There is room for one waiter, so open(), waitForMessage() and receive() must
 * not wait at the same time. A failure is never cleared, so a channel that has failed or closed
 * stays unusable.
 */
#include "Codex/CodexWebSocketChannel.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

namespace corvane {

namespace {
// The app-server may send whole turn diffs in one frame.
constexpr qint64 kMaximumMessageSize = 67108864;
} // namespace

CodexWebSocketChannel::CodexWebSocketChannel(QObject* parent)
    : QObject(parent), m_socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this)) {
    // A message sent as one frame has to pass both limits, so they are set alike.
    m_socket->setMaxAllowedIncomingMessageSize(kMaximumMessageSize);
    m_socket->setMaxAllowedIncomingFrameSize(kMaximumMessageSize);
    connect(m_socket, &QWebSocket::connected, this, [this] {
        m_connected = true;
        stateChanged();
    });
    connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        m_frames.push_back({text.toUtf8(), true});
        stateChanged();
    });
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& bytes) {
        m_frames.push_back({bytes, false});
        stateChanged();
    });
    connect(m_socket, &QWebSocket::disconnected, this, [this] {
        // After close() or a socket error this signal changes nothing, as fail() keeps the first
        // reason.
        fail(m_socket->closeReason().isEmpty() ? QStringLiteral("The app-server closed the connection.")
                                               : m_socket->closeReason());
    });
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) { fail(m_socket->errorString()); });
}

CodexWebSocketChannel::~CodexWebSocketChannel() {
    // A receive still waiting learns that the channel is gone rather than waiting for ever.
    m_failure = m_failure.value_or(QStringLiteral("The connection was closed."));
    // Resumed directly, because a queued call to a destroyed object is never delivered. A QPointer
    // to the channel is cleared only later, in ~QObject, so it is m_failure, set just before, that
    // ends the waiting loops.
    resumeWaiter();
}

// Without a waiter nothing is lost, since each loop tests the state before it suspends. Three
// frames in a row post one wake-up, and the queued call keeps the coroutine from running inside
// the socket's own signal.
void CodexWebSocketChannel::stateChanged() {
    if (!m_waiter || m_resumePosted)
        return;
    m_resumePosted = true;
    QMetaObject::invokeMethod(this, &CodexWebSocketChannel::resumeWaiter, Qt::QueuedConnection);
}

// Both members are reset before the resume, as the coroutine may wait again at once or destroy the
// channel; nothing here is touched afterwards.
void CodexWebSocketChannel::resumeWaiter() {
    m_resumePosted = false;
    if (const auto waiter = std::exchange(m_waiter, {}))
        waiter.resume();
}

void CodexWebSocketChannel::fail(const QString& reason) {
    if (m_failure)
        return;
    m_failure = reason;
    stateChanged();
}

void CodexWebSocketChannel::close(const QString& reason) {
    // The reason is recorded before the socket closes, so that the disconnected signal cannot put
    // its own in its place.
    fail(reason);
    m_socket->close(QWebSocketProtocol::CloseCodeGoingAway);
}

QCoro::Task<std::expected<void, CodexWebSocketChannel::Error>>
CodexWebSocketChannel::open(QUrl url, QByteArray bearerToken) {
    QPointer<CodexWebSocketChannel> self(this);
    QNetworkRequest request(url);
    if (!bearerToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + bearerToken);
    m_socket->open(request);
    // The loop tests self first, as the other members may be read only while the channel lives.
    while (self && !m_connected && !m_failure)
        co_await nextChange();
    if (!self)
        co_return std::unexpected(Error::websocketFailed(QStringLiteral("The connection was closed.")));
    if (m_failure)
        co_return std::unexpected(Error::websocketFailed(*m_failure));
    co_return std::expected<void, Error>();
}

std::expected<void, CodexWebSocketChannel::Error> CodexWebSocketChannel::send(const QJsonObject& message) {
    if (m_failure)
        return std::unexpected(Error::websocketFailed(*m_failure));
    const QByteArray json = QJsonDocument(message).toJson(QJsonDocument::Compact);
    const qint64 sent = m_socket->sendTextMessage(QString::fromUtf8(json));
    // The message is never empty, so zero bytes sent is a failure as well.
    if (sent < 0 || (sent == 0 && !json.isEmpty()))
        return std::unexpected(Error::websocketFailed(m_socket->errorString()));
    return {};
}

// True means that receive() will not have to wait: a frame is there, the channel has failed or it
// is gone. Only a timeout gives false. The frame stays in the queue for receive().
QCoro::Task<bool> CodexWebSocketChannel::waitForMessage(std::chrono::milliseconds within) {
    QPointer<CodexWebSocketChannel> self(this);
    bool timedOut = false;
    // On the frame, like the flag it sets: a channel that goes first resumes this wait from its end.
    QTimer timer;
    timer.setSingleShot(true);
    // The timer is declared after the flag and so destroyed before it, which keeps this reference
    // valid for as long as the timer can fire.
    connect(&timer, &QTimer::timeout, this, [this, &timedOut] {
        timedOut = true;
        stateChanged();
    });
    timer.start(within);
    while (self && m_frames.empty() && !m_failure && !timedOut)
        co_await nextChange();
    // A frame that arrives together with the timeout still counts as a message.
    co_return !self || !m_frames.empty() || m_failure.has_value();
}

QCoro::Task<std::expected<OrderedJsonObject, CodexWebSocketChannel::Error>> CodexWebSocketChannel::receive() {
    QPointer<CodexWebSocketChannel> self(this);
    while (self && m_frames.empty() && !m_failure)
        co_await nextChange();
    if (!self)
        co_return std::unexpected(Error::websocketFailed(QStringLiteral("The connection was closed.")));
    // Frames that arrived before a close are still delivered; the failure shows only once they are read.
    if (m_frames.empty())
        co_return std::unexpected(Error::websocketFailed(*m_failure));
    // The frame leaves the queue before it is parsed. A malformed one is reported once without
    // setting m_failure, and the next receive() goes on with the frame after it.
    Frame frame = std::move(m_frames.front());
    m_frames.pop_front();
    QJsonParseError parseError;
    auto message = OrderedJsonObject::fromText(std::move(frame.bytes), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        co_return std::unexpected(Error::websocketFailed(parseError.errorString()));
    if (!message)
        co_return std::unexpected(
            Error::websocketFailed(QStringLiteral("Received non-object JSON-RPC message.")));
    co_return std::move(*message);
}

} // namespace corvane
