#include "Process/LoopbackListeners.h"

#include "Process/ProcessTable.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {

namespace {

// The local addresses, as the kernel's tcp and tcp6 tables write them, whose listeners take connections to
// 127.0.0.1: each 32-bit word is in the machine's byte order. An IPv6 socket bound to a v4-mapped address
// is an IPv4 socket in all but its family, so ::ffff:0.0.0.0 takes every IPv4 address as 0.0.0.0 does.
bool takesLoopbackConnections(const QByteArray& address) {
    static const QByteArray loopback = "0100007F";
    static const QByteArray anyV4 = "00000000";
    static const QByteArray anyV6(32, '0');
    static const QByteArray mappedLoopback = "0000000000000000FFFF00000100007F";
    static const QByteArray mappedAny = "0000000000000000FFFF000000000000";
    return address == loopback || address == anyV4 || address == anyV6 || address == mappedLoopback ||
           address == mappedAny;
}

// The inode of every socket listening where a connection to 127.0.0.1 lands, by port. The tables are
// read as this process sees them: a /proc that shows processes alone (hidepid with subset=pid, as
// hardened services mount it) has no /proc/net, while each process's own view remains.
QMultiHash<quint16, quint64> loopbackListeners(const QString& procRoot) {
    QMultiHash<quint16, quint64> listeners;
    for (const char* table : {"/self/net/tcp", "/self/net/tcp6"}) {
        QFile file(procRoot + QLatin1String(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            // "sl local remote st tx:rx tr:when retrnsmt uid timeout inode ...", 0A the listening state.
            if (fields.size() < 10 || fields[3] != "0A")
                continue;
            const qsizetype colon = fields[1].indexOf(':');
            if (colon < 0 || !takesLoopbackConnections(fields[1].left(colon)))
                continue;
            bool portRead = false;
            bool inodeRead = false;
            const uint port = fields[1].mid(colon + 1).toUInt(&portRead, 16);
            const quint64 inode = fields[9].toULongLong(&inodeRead);
            if (portRead && inodeRead && port <= 0xFFFF)
                listeners.insert(quint16(port), inode);
        }
    }
    return listeners;
}

// `root` and every process it started that still lives, from each process's parent in /proc.
QList<qint64> processAndDescendants(qint64 root, const QString& procRoot) {
    QHash<qint64, qint64> parents;
    for (const ProcessStatus& process : processTable(procRoot))
        parents.insert(process.pid, process.parent);
    QList<qint64> family{root};
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        // A chain of parents is short; the bound only guards against a table read mid-change.
        qint64 ancestor = it.value();
        for (int depth = 0; depth < 64 && ancestor > 1; ++depth) {
            if (ancestor == root) {
                family.append(it.key());
                break;
            }
            ancestor = parents.value(ancestor, 0);
        }
    }
    return family;
}

// The inodes of the sockets the processes hold open.
QSet<quint64> openSockets(const QList<qint64>& processes, const QString& procRoot) {
    QSet<quint64> sockets;
    for (const qint64 pid : processes) {
        const QString folder = procRoot + QStringLiteral("/%1/fd").arg(pid);
        const QStringList descriptors =
            QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& descriptor : descriptors) {
            const QByteArray path = (folder + QLatin1Char('/') + descriptor).toLocal8Bit();
            char target[64];
            const ssize_t length = ::readlink(path.constData(), target, sizeof target - 1);
            if (length <= 0)
                continue;
            const QByteArray link(target, length);
            if (link.startsWith("socket:[") && link.endsWith(']'))
                sockets.insert(link.mid(8, link.size() - 9).toULongLong());
        }
    }
    return sockets;
}

} // namespace

LoopbackPortHolder loopbackPortHolder(quint16 port, qint64 processID, const QString& procRoot) {
    const QList<quint64> listening = loopbackListeners(procRoot).values(port);
    if (listening.isEmpty())
        return LoopbackPortHolder::nobody;
    const QSet<quint64> ours = openSockets(processAndDescendants(processID, procRoot), procRoot);
    for (const quint64 inode : listening)
        if (!ours.contains(inode))
            return LoopbackPortHolder::another;
    return LoopbackPortHolder::ours;
}

std::optional<quint16> freeLoopbackPort(quint16 first, quint16 last, const QList<quint16>& tried,
                                        const QString& procRoot) {
    if (first > last)
        return std::nullopt;
    const QMultiHash<quint16, quint64> listening = loopbackListeners(procRoot);
    const quint32 count = quint32(last) - first + 1;
    const quint32 start = QRandomGenerator::system()->bounded(count);
    for (quint32 step = 0; step < count; ++step) {
        const auto port = quint16(first + (start + step) % count);
        if (!listening.contains(port) && !tried.contains(port))
            return port;
    }
    return std::nullopt;
}

bool loopbackPortBindable(quint16 port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return true;
    const int reuse = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return bound;
}

} // namespace corvane
