#include "Claude/ClaudeHookAsks.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane {

namespace {

// The hook's line is a call of a few kilobytes; more is not a hook's.
constexpr qint64 maximumAskBytes = 4 * 1024 * 1024;
// Qt on Linux keeps room in a socket's address for the zero before and the zero after an abstract name,
// so the longest path its server binds is two bytes short of the address's room.
constexpr qsizetype longestBoundPathBytes = qsizetype(sizeof(sockaddr_un::sun_path)) - 2;

QByteArray decisionLine(const ClaudeToolDecision& decision) {
    return QJsonDocument(decision.toHookJson()).toJson(QJsonDocument::Compact) + '\n';
}

const QByteArray deferLine = R"({"decision":"defer"})"
                             "\n";

const QString notAskedText = QStringLiteral("The user could not be asked about this call.");

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// What is at `path`, never through a link; nothing when there is nothing.
std::optional<struct stat> entryAt(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

// The bridge's folder is its own: whatever else sits where its socket goes (a folder, a file, a link) is
// removed, never followed.
void clearSocketPath(const QString& path) {
    const auto entry = entryAt(path);
    if (!entry || S_ISSOCK(entry->st_mode))
        return;
    if (S_ISDIR(entry->st_mode))
        QDir(path).removeRecursively();
    else
        ::unlink(QFile::encodeName(path).constData());
}

} // namespace

ClaudeHookAsks::ClaudeHookAsks(QObject* parent) : QObject(parent) {}

ClaudeHookAsks::~ClaudeHookAsks() {
    // The server removes its socket by the name it listened at, which may go through the folder's handle.
    delete m_server;
    if (m_folder >= 0)
        ::close(m_folder);
}

bool ClaudeHookAsks::bindsByName(const QString& path) {
    return QFile::encodeName(path).size() <= longestBoundPathBytes;
}

bool ClaudeHookAsks::stillListens(const QString& path) const {
    if (!m_server || !m_server->isListening() || m_path != path)
        return false;
    const auto entry = entryAt(path);
    return entry && S_ISSOCK(entry->st_mode) && entry->st_dev == m_device && entry->st_ino == m_inode;
}

std::expected<void, QString> ClaudeHookAsks::listen(const QString& path) {
    // Listened at again when something removed the socket meanwhile (a cleaner of temporary files) or
    // put something else in its place.
    if (stillListens(path))
        return {};
    clearSocketPath(path);
    // A Qt that keeps more room than this one is met by the folder's handle too.
    auto listening = listenAt(path, !bindsByName(path));
    if (!listening && bindsByName(path))
        listening = listenAt(path, true);
    if (!listening)
        return std::unexpected(
            QStringLiteral(
                "Cannot listen at %1 (%2 bytes): %3. A shorter folder helps: set XDG_RUNTIME_DIR to "
                "a private folder with a short path, such as /run/user/%4, and start again.")
                .arg(path)
                .arg(QFile::encodeName(path).size())
                .arg(listening.error())
                .arg(::getuid()));
    return {};
}

std::expected<void, QString> ClaudeHookAsks::listenAt(const QString& path, bool throughFolder) {
    delete std::exchange(m_server, nullptr);
    if (m_folder >= 0)
        ::close(std::exchange(m_folder, -1));
    QString name = path;
    if (throughFolder) {
        // The handle stays open while the server listens, and gives the socket a short name.
        const QFileInfo socket(path);
        m_folder = ::open(QFile::encodeName(socket.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_folder < 0)
            return std::unexpected(QStringLiteral("cannot open its folder: ") + systemError());
        name = QStringLiteral("/proc/self/fd/%1/%2").arg(m_folder).arg(socket.fileName());
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(name);
    const auto bound = m_server->listen(name) ? entryAt(path) : std::nullopt;
    if (!bound || !S_ISSOCK(bound->st_mode)) {
        const QString reason = m_server->errorString();
        delete std::exchange(m_server, nullptr);
        return std::unexpected(reason);
    }
    m_path = path;
    m_device = bound->st_dev;
    m_inode = bound->st_ino;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            take(socket);
    });
    return {};
}

void ClaudeHookAsks::setDecider(Decider decider, HoldPolicy holds) {
    m_decider = std::move(decider);
    m_holds = std::move(holds);
    ++m_run;
    // The calls the ended run still decides are refused now, so the next run's calls do not wait for them.
    for (const auto& verdict : std::exchange(m_deciding, {}))
        verdict.fulfil(std::nullopt);
}

void ClaudeHookAsks::take(QLocalSocket* socket) {
    // Only this user's hook is heard, as the hook hears only this user's bridge: the folder's mode is not
    // the only guard of a call the user is asked about and of the answer that goes back. A peer whose user
    // cannot be told is not heard either.
    ucred peer{};
    socklen_t peerSize = sizeof(peer);
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 ||
        peer.uid != ::geteuid()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    read(socket);
}

void ClaudeHookAsks::read(QLocalSocket* socket) {
    if (socket->property("asked").toBool())
        return;
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maximumAskBytes)
            socket->abort();
        return;
    }
    socket->setProperty("asked", true);
    const QJsonObject call = QJsonDocument::fromJson(socket->readLine()).object();
    const auto text = [&call](const char* key) {
        return call.value(QLatin1String(key)).toString().trimmed();
    };
    answer(QPointer<ClaudeHookAsks>(this), QPointer<QLocalSocket>(socket),
           ClaudeHookCall{text("session_id"), call.value(QLatin1String("tool_name")).toString(),
                          text("tool_use_id"), call.value(QLatin1String("tool_input")).toObject(),
                          !text("agent_id").isEmpty()});
}

QCoro::Task<void> ClaudeHookAsks::decide(Decider decider, ClaudeHookCall call,
                                         OneShot<std::optional<ClaudeToolDecision>> verdict) {
    auto deciding = decider(std::move(call));
    ClaudeToolDecision made = co_await std::move(deciding);
    verdict.fulfil(std::move(made));
}

QCoro::Task<void> ClaudeHookAsks::answer(QPointer<ClaudeHookAsks> self, QPointer<QLocalSocket> socket,
                                         ClaudeHookCall call) {
    const auto connected = [&socket] { return socket && socket->state() == QLocalSocket::ConnectedState; };
    const quint64 run = self->m_run;
    // The agent's own call is held only where a deferral would lose it; otherwise the hook defers it.
    if (!call.madeBySubagent) {
        bool held = false;
        if (const HoldPolicy holds = self->m_holds; holds && self->m_decider) {
            auto asking = holds(call);
            held = co_await std::move(asking);
        }
        if (!held || !self || self->m_run != run) {
            if (connected()) {
                socket->write(deferLine);
                socket->disconnectFromServer();
            }
            co_return;
        }
    }
    auto waiting = self->m_turns.acquire();
    auto turn = co_await std::move(waiting);
    std::optional<ClaudeToolDecision> decided;
    // A hook that is gone (its Claude was stopped) is not asked about any more.
    if (self && connected() && self->m_decider && self->m_run == run && !call.toolName.isEmpty()) {
        OneShot<std::optional<ClaudeToolDecision>> verdict;
        self->m_deciding.push_back(verdict);
        decide(self->m_decider, std::move(call), verdict);
        decided = (co_await verdict).value_or(std::nullopt);
        if (self)
            std::erase_if(self->m_deciding, [&](const auto& slot) { return slot.sharesStateWith(verdict); });
    }
    if (connected()) {
        socket->write(decisionLine(decided.value_or(ClaudeToolDecision::deny(notAskedText))));
        socket->disconnectFromServer();
    }
}

} // namespace corvane
