#include "Runtime/Base/ConversationRunTurns.h"

#include <QTimer>
#include <algorithm>
#include <utility>

namespace corvane {

ConversationRunTurns::Turn::Turn(Turn&& other) noexcept
    : m_shared(std::exchange(other.m_shared, {})), m_conversation(std::move(other.m_conversation)) {}

ConversationRunTurns::Turn& ConversationRunTurns::Turn::operator=(Turn&& other) noexcept {
    if (this != &other) {
        release();
        m_shared = std::exchange(other.m_shared, {});
        m_conversation = std::move(other.m_conversation);
    }
    return *this;
}

void ConversationRunTurns::Turn::release() {
    const auto shared = std::exchange(m_shared, {});
    if (!shared)
        return;
    const auto found = shared->lines.find(m_conversation);
    if (found == shared->lines.end())
        return;
    Line& line = *found;
    if (line.waiting.empty()) {
        if (--line.running <= 0)
            shared->lines.erase(found);
        return;
    }
    // The turn passes straight to the next run, which goes on from the event loop: not inside whatever
    // ended this run.
    const OneShot<bool> next = line.waiting.front().granted;
    line.waiting.pop_front();
    QTimer::singleShot(0, [next] { next.fulfil(true); });
}

ConversationRunTurns::ConversationRunTurns(int runsAtOnce) : m_shared(std::make_shared<Shared>()) {
    m_shared->runsAtOnce = std::max(1, runsAtOnce);
}

int ConversationRunTurns::runsAhead(const QString& conversation) const {
    const auto found = m_shared->lines.constFind(conversation);
    if (found == m_shared->lines.cend())
        return 0;
    if (found->running < m_shared->runsAtOnce && found->waiting.empty())
        return 0;
    return found->running + int(found->waiting.size());
}

void ConversationRunTurns::leave(const std::shared_ptr<Shared>& shared, const QString& conversation,
                                 quint64 id) {
    const auto found = shared->lines.find(conversation);
    if (found == shared->lines.end())
        return;
    auto& waiting = found->waiting;
    const auto place =
        std::find_if(waiting.begin(), waiting.end(), [id](const Waiting& each) { return each.id == id; });
    if (place == waiting.end())
        return; // its turn came first: the run holds it and gives it up as it ends
    const OneShot<bool> left = place->granted;
    waiting.erase(place);
    left.fulfil(false);
}

QCoro::Task<std::optional<ConversationRunTurns::Turn>>
ConversationRunTurns::take(QString conversation, CancellationFlag cancelled) {
    const std::shared_ptr<Shared> shared = m_shared;
    if (cancelled.isCancelled())
        co_return std::nullopt;
    Line& line = shared->lines[conversation];
    if (line.running < shared->runsAtOnce && line.waiting.empty()) {
        ++line.running;
        co_return Turn(shared, conversation);
    }
    const quint64 id = ++shared->lastID;
    OneShot<bool> granted;
    line.waiting.push_back({id, granted});
    const std::weak_ptr<Shared> weak = shared;
    // Left from the event loop, not inside the cancel: whoever cancels goes on first.
    const CancellationFlag::Registration leaving = cancelled.onCancel([weak, conversation, id] {
        QTimer::singleShot(0, [weak, conversation, id] {
            if (const auto alive = weak.lock())
                leave(alive, conversation, id);
        });
    });
    const std::optional<bool> got = co_await std::move(granted);
    if (!got || !*got)
        co_return std::nullopt;
    // The turn was counted for this run as it was handed over.
    co_return Turn(shared, conversation);
}

} // namespace corvane
