#pragma once

#include <QtGlobal>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::test {

// A socket of this program's on a loopback port, bound as another program's might be and never served:
// to an IPv4 or IPv6 address given as text ("127.0.0.1", "::ffff:0.0.0.0"), listening or only bound. An
// IPv6 socket takes IPv4 connections too where its address allows it. `port` 0 takes one the system
// picks; `valid()` tells whether the socket got its address.
class SquattingSocket {
public:
    SquattingSocket(const char* address, bool listening, quint16 port = 0) {
        sockaddr_storage storage{};
        socklen_t length = 0;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        if (::inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(port);
            length = sizeof *v4;
        } else if (::inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(port);
            length = sizeof *v6;
        } else {
            return;
        }
        m_fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_fd < 0)
            return;
        if (storage.ss_family == AF_INET6) {
            const int v6Only = 0;
            ::setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only);
        }
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0 ||
            (listening && ::listen(m_fd, 16) != 0)) {
            close();
            return;
        }
        sockaddr_storage bound{};
        socklen_t boundLength = sizeof bound;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
        m_port = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                                  : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    }
    SquattingSocket(const SquattingSocket&) = delete;
    SquattingSocket& operator=(const SquattingSocket&) = delete;
    ~SquattingSocket() { close(); }

    bool valid() const { return m_fd >= 0; }
    quint16 port() const { return m_port; }

    // How many connections reached it so far (each is taken off its queue and closed).
    int connectionsTaken() {
        while (m_fd >= 0) {
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                break;
            ::close(client);
            ++m_taken;
        }
        return m_taken;
    }

    void close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    int m_taken = 0;
};

} // namespace corvane::test
