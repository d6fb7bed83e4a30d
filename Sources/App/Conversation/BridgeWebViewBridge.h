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
// latest (for a page that finishes loading later) and then announced, with how much of its rows the one
// before it had as they are, so the page is sent only what changed. One per main window.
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
    // How many rows at the top of the latest snapshot are those of the one before it, drawn alike; none
    // when the whole snapshot is to be drawn anew.
    std::optional<qsizetype> unchangedRows() const { return m_unchangedRows; }
    // Stores the snapshot first, then announces it; the page draws it whole.
    void publish(const Snapshot& snapshot);
    // The same for a snapshot whose first `unchangedRows` rows are those of the one published before: only
    // the rows after them are copied. `snapshot`'s own entries are not read.
    void publish(Snapshot snapshot, const QList<BridgeConversationEntry>& rows, qsizetype unchangedRows);

signals:
    void updated(const corvane::BridgeWebViewBridge::Snapshot& snapshot);

private:
    std::optional<Snapshot> m_latest;
    std::optional<qsizetype> m_unchangedRows;
};

} // namespace corvane
