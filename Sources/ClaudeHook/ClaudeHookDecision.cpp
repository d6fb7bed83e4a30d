#include "ClaudeHookDecision.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane {

namespace {

QByteArray answer(QJsonObject specific) {
    specific.insert(QStringLiteral("hookEventName"), QStringLiteral("PreToolUse"));
    return QJsonDocument(QJsonObject{{QStringLiteral("hookSpecificOutput"), specific}})
        .toJson(QJsonDocument::Compact);
}

QByteArray deferAnswer() {
    return answer({{QStringLiteral("permissionDecision"), QStringLiteral("defer")}});
}

QByteArray allowAnswer(const QJsonObject& input) {
    return answer({{QStringLiteral("permissionDecision"), QStringLiteral("allow")},
                   {QStringLiteral("updatedInput"), input}});
}

QByteArray denyAnswer(const QString& reason) {
    return answer({{QStringLiteral("permissionDecision"), QStringLiteral("deny")},
                   {QStringLiteral("permissionDecisionReason"), reason}});
}

// A session id names a folder only when it cannot climb out of the state folder or hide in it.
bool isSessionFolderName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_-]{1,128}\\z"));
    return pattern.match(name).hasMatch();
}

QString text(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key)).toString().trimmed();
}

// The file's bytes, never through a link planted at its path nor from a file another user made (it would
// decide the call for them); nothing when it cannot be read.
std::optional<QByteArray> readWithoutLinks(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    return file.readAll();
}

// The decision as stored or sent by the bridge, as Claude is to be answered.
QByteArray decisionAnswer(const QJsonObject& decision, const QJsonObject& toolInput,
                          const QByteArray& otherwise) {
    const QString verdict = decision.value(QLatin1String("decision")).toString();
    if (verdict == QLatin1String("allow")) {
        const QJsonValue updated = decision.value(QLatin1String("updatedInput"));
        return allowAnswer(updated.isObject() ? updated.toObject() : toolInput);
    }
    if (verdict == QLatin1String("deny")) {
        const QJsonValue message = decision.value(QLatin1String("message"));
        return denyAnswer(message.isString() ? message.toString()
                                             : QStringLiteral("User denied this action."));
    }
    return otherwise;
}

// A main-agent call: Claude stops the turn at a deferred call and, once the bridge has stored the user's
// decision for exactly that call (its session and its tool-use id), runs the hook for it again. Any
// other decision, stored for another session or another call, is not this call's. Without one the call is
// put to the bridge, which holds it and asks the user where a deferral would lose it (while background
// work goes on, Claude answers a deferred call itself), and otherwise says to defer it.
QByteArray answerFromStoredDecision(const QString& stateRoot, const QJsonObject& call,
                                    const QJsonObject& toolInput) {
    const QString session = text(call, "session_id");
    const QString callID = text(call, "tool_use_id");
    if (!isSessionFolderName(session) || callID.isEmpty())
        return deferAnswer();
    const QString path = stateRoot + QLatin1Char('/') + session + QStringLiteral("/pending.json");
    const std::optional<QByteArray> bytes = readWithoutLinks(path);
    if (!bytes)
        return {};
    const QJsonDocument stored = QJsonDocument::fromJson(*bytes);
    if (!stored.isObject())
        return deferAnswer();
    const QJsonObject decision = stored.object();
    if (text(decision, "toolUseID") != callID ||
        decision.value(QLatin1String("toolName")).toString() != text(call, "tool_name"))
        return {};
    // Removed before it is told, so one decision answers one call.
    QFile::remove(path);
    return decisionAnswer(decision, toolInput, deferAnswer());
}

// One line to the bridge and one line back; empty when the bridge cannot be reached or hangs up.
QByteArray askBridge(const QString& socketPath, const QByteArray& line) {
    if (socketPath.isEmpty())
        return {};
    QByteArray native = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path too long for a socket address is reached through a handle on its folder.
    int folder = -1;
    if (size_t(native.size()) >= sizeof(address.sun_path)) {
        const qsizetype slash = native.lastIndexOf('/');
        folder =
            ::open(native.left(std::max<qsizetype>(slash, 1)).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return {};
        native = "/proc/self/fd/" + QByteArray::number(folder) + native.mid(slash);
    }
    std::memcpy(address.sun_path, native.constData(),
                std::min(size_t(native.size()), sizeof(address.sun_path) - 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (folder >= 0)
            ::close(folder);
        return {};
    }
    QByteArray reply;
    // Only the bridge answers: a socket another user put in its place would decide the call for them.
    ucred peer{};
    socklen_t peerSize = sizeof(peer);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) == 0 && peer.uid == ::geteuid()) {
        bool sent = true;
        for (qsizetype done = 0; sent && done < line.size();) {
            const ssize_t n = ::send(fd, line.constData() + done, size_t(line.size() - done), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            sent = n > 0;
            done += n > 0 ? n : 0;
        }
        char buffer[4096];
        while (sent && !reply.contains('\n')) {
            const ssize_t n = ::read(fd, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            reply.append(buffer, n);
        }
    }
    ::close(fd);
    if (folder >= 0)
        ::close(folder);
    return reply.contains('\n') ? reply.left(reply.indexOf('\n')) : QByteArray();
}

// Asks the bridge about a call it holds: a subagent's (Claude drops a deferred call made inside one), or the
// agent's own without a stored decision. The bridge's answer is the user's decision, or "defer"; when the
// bridge cannot be reached `unanswered` is the answer.
QByteArray answerByAsking(const QString& socketPath, const QJsonObject& call, const QJsonObject& toolInput,
                          const QByteArray& unanswered) {
    const QByteArray reply = askBridge(socketPath, QJsonDocument(call).toJson(QJsonDocument::Compact) + '\n');
    const QJsonDocument decision = QJsonDocument::fromJson(reply);
    return decision.isObject() ? decisionAnswer(decision.object(), toolInput, unanswered) : unanswered;
}

} // namespace

QByteArray answerPreToolHook(const QString& stateRoot, const QString& askSocket, const QByteArray& input) {
    const QJsonDocument request = QJsonDocument::fromJson(input);
    if (!request.isObject())
        return deferAnswer();
    const QJsonObject call = request.object();
    const QJsonObject toolInput = call.value(QLatin1String("tool_input")).toObject();
    // A subagent's call can never be deferred: nobody asked refuses it.
    if (!text(call, "agent_id").isEmpty())
        return answerByAsking(askSocket, call, toolInput,
                              denyAnswer(QStringLiteral("The user could not be asked about this call.")));
    if (stateRoot.isEmpty())
        return deferAnswer();
    if (QByteArray stored = answerFromStoredDecision(stateRoot, call, toolInput); !stored.isEmpty())
        return stored;
    return answerByAsking(askSocket, call, toolInput, deferAnswer());
}

} // namespace corvane
