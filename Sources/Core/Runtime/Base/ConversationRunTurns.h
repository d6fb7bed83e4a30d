#pragma once

#include "Platform/CancellationFlag.h"
#include "Platform/OneShot.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <deque>
#include <memory>
#include <optional>

namespace corvane {

// How many runs of one conversation go at once: the others wait their turn, in the order they came. A
// burst of messages (a chat's backlog after an outage) would otherwise start as many agent runs as it
// holds, each with its connections, threads and children, until the program runs out of them. Main
// thread only.
class ConversationRunTurns {
    struct Waiting {
        quint64 id = 0;
        OneShot<bool> granted;
    };
    struct Line {
        int running = 0;
        std::deque<Waiting> waiting;
    };
    struct Shared {
        int runsAtOnce = 1;
        quint64 lastID = 0;
        QHash<QString, Line> lines;
    };

public:
    // A run's turn: held while it lives; its going hands the turn to the conversation's next run waiting.
    class Turn {
    public:
        Turn() = default;
        Turn(std::shared_ptr<Shared> shared, QString conversation)
            : m_shared(std::move(shared)), m_conversation(std::move(conversation)) {}
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() { release(); }

        void release();

    private:
        std::shared_ptr<Shared> m_shared;
        QString m_conversation;
    };

    explicit ConversationRunTurns(int runsAtOnce);

    // The runs of the conversation that go or wait before one that asks now; 0 when it would go at once.
    int runsAhead(const QString& conversation) const;

    // The conversation's next turn: at once while fewer than the bound run and none waits, else once the
    // runs before it have gone. Nothing when `cancelled` fires first (the run leaves its place in the line
    // and the runs behind it move up) or when these turns go.
    QCoro::Task<std::optional<Turn>> take(QString conversation, CancellationFlag cancelled);

private:
    static void leave(const std::shared_ptr<Shared>& shared, const QString& conversation, quint64 id);

    std::shared_ptr<Shared> m_shared;
};

} // namespace corvane
