#pragma once

#include "Conversation/BridgeConversationController.h"
#include "Conversation/BridgeWebViewBridge.h"
#include "Conversation/ConversationRuntime.h"
#include "Conversation/NotificationClock.h"
#include "Platform/InMemorySettingsStore.h"

#include <QDateTime>
#include <QList>
#include <map>

namespace corvane::test {

// A runtime that answers from fields the test sets and records what the conversation asked of it.
class FakeConversationRuntime : public ConversationRuntime {
public:
    // Records the text and finishes with an empty outcome, so submitting adds nothing to the
    // conversation by itself.
    QCoro::Task<BridgeSurfaceActionOutcome> submitText(QString text, std::optional<QString>) override {
        submitted.append(text);
        co_return {};
    }
    QCoro::Task<BridgeSurfaceActionOutcome> performAction(QString, std::optional<QString>,
                                                          std::optional<QString>) override {
        co_return {};
    }
    QCoro::Task<BridgeSurfaceActionOutcome> importAttachments(QList<BridgeAttachmentImportItem>) override {
        co_return {};
    }
    void removePendingAttachment(const QString&) override {}
    QList<ConversationPendingAttachment> pendingAttachments() const override { return pending; }
    std::optional<BridgeAppInputMode> inputMode() const override { return mode; }
    // Fixed to false, so a working state seen in a test stems from the controller's own handling.
    bool isWorking() const override { return false; }
    QList<ConversationScriptInputTarget> scriptInputTargets() const override { return targets; }
    QString selectedAgentName() const override { return agentName; }
    QString selectedWorkProfileID() const override { return profileID; }
    void pruneMedia(const QSet<QString>& shownPaths) override { prunedKeeping.append(shownPaths); }

    QList<ConversationPendingAttachment> pending;
    std::optional<BridgeAppInputMode> mode;
    QList<ConversationScriptInputTarget> targets;
    QString agentName = QStringLiteral("Codex");
    QString profileID = QStringLiteral("default");
    QList<QSet<QString>> prunedKeeping;
    QStringList submitted;
};

// Time that moves only when the test says so; due calls run in time order as it passes them.
class FakeClock : public NotificationClock {
public:
    QDateTime now() const override { return m_now; }
    // The caller must keep the returned handle: destroying it cancels the call. The growing id
    // orders calls that are due at the same moment by when they were scheduled.
    std::unique_ptr<ScheduledCall> callAfter(std::chrono::milliseconds delay,
                                             std::function<void()> callback) override {
        const int id = ++m_lastID;
        m_due.emplace(std::pair(m_now.addMSecs(delay.count()), id), std::move(callback));
        return std::make_unique<Handle>(*this, id);
    }

    // Moves time on to `seconds` after the start, running every call that falls due on the way.
    void advanceTo(double seconds) {
        const QDateTime target = m_start.addMSecs(qRound64(seconds * 1000));
        // Looks at the earliest call afresh on each pass, so a call scheduled by a callback also
        // runs if it falls due by the target.
        while (!m_due.empty() && m_due.begin()->first.first <= target) {
            // Taken out of the map before it runs, so the callback may schedule calls or destroy
            // its own handle without disturbing the loop.
            auto node = m_due.extract(m_due.begin());
            // The callback sees its own due time as now, and delays it starts count from there.
            m_now = node.key().first;
            node.mapped()();
        }
        m_now = target;
    }

private:
    struct Handle : ScheduledCall {
        Handle(FakeClock& clock, int id) : clock(clock), id(id) {}
        ~Handle() override {
            // Matches nothing once the call has run, so a late destruction is harmless. The clock
            // has to outlive its handles.
            std::erase_if(clock.m_due, [this](const auto& each) { return each.first.second == id; });
        }
        FakeClock& clock;
        int id;
    };

    QDateTime m_start = QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
    QDateTime m_now = m_start;
    int m_lastID = 0;
    std::map<std::pair<QDateTime, int>, std::function<void()>> m_due;
};

// A controller over the fakes, counting the snapshots it publishes.
struct ControllerHarness {
    // Runs after the members are built, so the count starts with updates sent once the controller
    // exists.
    ControllerHarness() {
        QObject::connect(&bridge, &BridgeWebViewBridge::updated, [this] { ++snapshots; });
    }
    FakeConversationRuntime runtime;
    BridgeWebViewBridge bridge;
    InMemorySettingsStore settings;
    FakeClock clock;
    // Declared after the four objects it is given, so it is built after them and destroyed before
    // them.
    BridgeConversationController controller{runtime, bridge, settings, clock};
    int snapshots = 0;
};

} // namespace corvane::test
