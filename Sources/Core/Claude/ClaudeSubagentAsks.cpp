#include "Claude/ClaudeSubagentAsks.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace {

// The hook's line is a call of a few kilobytes; more is not a hook's.
constexpr qint64 maximumAskBytes = 4 * 1024 * 1024;
// The room in a socket address for its path, its terminating zero included.
constexpr qsizetype maximumSocketPathBytes = 108;

QByteArray decisionLine(const ClaudeToolDecision& decision) {
    return QJsonDocument(decision.toHookJson()).toJson(QJsonDocument::Compact) + '\n';
}

const QString notAskedText = QStringLiteral("The user could not be asked about this call.");

} // namespace

ClaudeSubagentAsks::ClaudeSubagentAsks(QObject* parent) : QObject(parent) {}

ClaudeSubagentAsks::~ClaudeSubagentAsks() {
    // The server removes its socket by the name it listened at, which may go through the folder's handle.
    delete m_server;
    if (m_folder >= 0)
        ::close(m_folder);
}

std::expected<void, QString> ClaudeSubagentAsks::listen(const QString& path) {
    // Listened at again when something removed the socket meanwhile (a cleaner of temporary files).
    if (m_server && m_server->isListening() && m_path == path && QFileInfo::exists(path))
        return {};
    delete std::exchange(m_server, nullptr);
    if (m_folder >= 0)
        ::close(std::exchange(m_folder, -1));
    // A socket's path has room for about a hundred bytes; a longer one is reached through a handle on its
    // folder, which stays open while the server listens.
    QString name = path;
    if (QFile::encodeName(path).size() >= maximumSocketPathBytes) {
        const QFileInfo socket(path);
        m_folder = ::open(QFile::encodeName(socket.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_folder < 0)
            return std::unexpected(QStringLiteral("Cannot open %1: %2")
                                       .arg(socket.path(), QString::fromLocal8Bit(std::strerror(errno))));
        name = QStringLiteral("/proc/self/fd/%1/%2").arg(m_folder).arg(socket.fileName());
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(name);
    if (!m_server->listen(name))
        return std::unexpected(QStringLiteral("Cannot listen at %1: %2").arg(path, m_server->errorString()));
    m_path = path;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            take(socket);
    });
    return {};
}

void ClaudeSubagentAsks::setDecider(Decider decider) {
    m_decider = std::move(decider);
    ++m_run;
}

void ClaudeSubagentAsks::take(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    read(socket);
}

void ClaudeSubagentAsks::read(QLocalSocket* socket) {
    if (socket->property("asked").toBool())
        return;
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maximumAskBytes)
            socket->abort();
        return;
    }
    socket->setProperty("asked", true);
    const QJsonObject call = QJsonDocument::fromJson(socket->readLine()).object();
    answer(QPointer<ClaudeSubagentAsks>(this), QPointer<QLocalSocket>(socket),
           ClaudeSubagentCall{call.value(QLatin1String("session_id")).toString().trimmed(),
                              call.value(QLatin1String("tool_name")).toString(),
                              call.value(QLatin1String("tool_input")).toObject()});
}

QCoro::Task<void> ClaudeSubagentAsks::answer(QPointer<ClaudeSubagentAsks> self, QPointer<QLocalSocket> socket,
                                             ClaudeSubagentCall call) {
    const quint64 run = self->m_run;
    auto waiting = self->m_turns.acquire();
    auto turn = co_await std::move(waiting);
    std::optional<ClaudeToolDecision> decided;
    // A hook that is gone (its Claude was stopped) is not asked about any more.
    if (self && socket && socket->state() == QLocalSocket::ConnectedState && self->m_decider &&
        self->m_run == run && !call.toolName.isEmpty()) {
        const Decider decider = self->m_decider;
        auto deciding = decider(std::move(call));
        ClaudeToolDecision made = co_await std::move(deciding);
        if (self && self->m_run == run)
            decided = std::move(made);
    }
    if (socket && socket->state() == QLocalSocket::ConnectedState) {
        socket->write(decisionLine(decided.value_or(ClaudeToolDecision::deny(notAskedText))));
        socket->disconnectFromServer();
    }
}

} // namespace corvane
