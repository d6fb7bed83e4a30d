#pragma once

#include "Conversation/BridgeConversationActivityState.h"
#include "Conversation/ConversationRuntime.h"
#include "Conversation/TransientNotifications.h"
#include "Vocabulary/BridgeConversationEntry.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// Carries the conversation from its controller to the page: each published snapshot is kept as the
// latest (for a page that finishes loading later) and then announced. One per main window.
class BridgeWebViewBridge : public QObject {
    Q_OBJECT
public:
    // Everything the page draws; every snapshot replaces the page's whole state.
    struct Snapshot {
        QList<BridgeConversationEntry> entries{};
        QList<ConversationPendingAttachment> pendingAttachments{};
        bool isWorking = false;
        bool allowsInputWhileWorking = false;
        BridgeConversationActivityState activityState = BridgeConversationActivityState::idle;
        QString activeProfileTitle{};
        QString activeProviderTitle{};
        std::optional<QString> inputModeLabel{};
        QList<ConversationScriptInputTarget> scriptInputTargets{};
        QList<TransientNotifications::Notification> transientNotifications{};
        // Shown until they are taken away, unlike the transient notices: what cannot be saved now.
        QStringList standingNotices{};

        bool operator==(const Snapshot&) const = default;
    };

    using QObject::QObject;

    const std::optional<Snapshot>& latestSnapshot() const { return m_latest; }
    // Stores the snapshot first, then announces it.
    void publish(const Snapshot& snapshot);

signals:
    void updated(const corvane::BridgeWebViewBridge::Snapshot& snapshot);

private:
    std::optional<Snapshot> m_latest;
};

} // namespace corvane
