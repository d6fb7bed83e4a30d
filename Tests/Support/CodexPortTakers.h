#pragma once

#include "Support/FakeCodexAppServer.h"
#include "Support/SquattingSocket.h"

#include <QList>
#include <gtest/gtest.h>

namespace corvane::test {

// Other programs on a port a Codex launch may choose: one that answers there as a second bridge's
// app-server would (readiness probes, the handshake with its token), a listener on the IPv4-mapped any
// address, which the kernel's tables write apart from 0.0.0.0, and a socket bound without listening, which
// no table shows but which keeps any server off the port. The launch must tell each from its own server and
// let none of them hear anything of its run.
class CodexPortTakers {
public:
    struct Taker {
        const char* name;
        quint16 port;
        // Whether the kernel's tables show it, so that no launch is tried there.
        bool listed;
    };

    bool valid() const { return m_mappedAny.valid() && m_boundOnly.valid(); }

    QList<Taker> takers() const {
        return {Taker{"a server answering there", m_impostor.port(), true},
                Taker{"a listener on ::ffff:0.0.0.0", m_mappedAny.port(), true},
                Taker{"a socket bound without listening", m_boundOnly.port(), false}};
    }

    // Not a readiness probe, a message or a token reached any of them, nor a connection the listener.
    void expectHeardNothing() {
        EXPECT_EQ(m_impostor.readinessProbes, 0);
        EXPECT_TRUE(m_impostor.received.isEmpty());
        EXPECT_TRUE(m_impostor.authorizationHeaders.isEmpty());
        EXPECT_EQ(m_mappedAny.connectionsTaken(), 0);
    }

private:
    FakeCodexAppServer m_impostor;
    SquattingSocket m_mappedAny{"::ffff:0.0.0.0", true};
    SquattingSocket m_boundOnly{"127.0.0.1", false};
};

} // namespace corvane::test
