#pragma once

#include "Vocabulary/AgentProvider.h"
#include "Vocabulary/BridgeAttachmentImportItem.h"
#include "Vocabulary/BridgeSurfaceActionOutcome.h"
#include "Vocabulary/BridgeSurfaceEvent.h"
#include "Vocabulary/PendingInput.h"
#include "Vocabulary/PreparedTelegramAttachment.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

namespace corvane {

// A file waiting for the window's next prompt, as the composer lists it.
struct ConversationPendingAttachment {
    QUuid id{};
    PendingAttachmentKind kind = PendingAttachmentKind::file;
    QUrl sourceURL{};
    QString displayName{};
    std::optional<QString> mimeType{};
    qint64 byteCount = 0;

    bool operator==(const ConversationPendingAttachment&) const = default;
};

// A running app script that waits for a line typed in the window.
struct ConversationScriptInputTarget {
    QUuid id{};
    QString title{};
    QString prompt{};

    bool operator==(const ConversationScriptInputTarget&) const = default;
};

// All the conversation needs of a running bridge: what the window submits, what it reads for a snapshot
// and the events it follows. The window hands in an adapter over its runtime; tests hand in a fake.
// Main thread only.
class ConversationRuntime : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ConversationRuntime() override;

    // Every answer arrives as a surface event; the outcomes are for the window to take in or drop.
    virtual QCoro::Task<BridgeSurfaceActionOutcome> submitText(QString text,
                                                               std::optional<QString> quotedText) = 0;
    virtual QCoro::Task<BridgeSurfaceActionOutcome> performAction(QString actionID,
                                                                  std::optional<QString> sourceHostKey,
                                                                  std::optional<QString> selectedTitle) = 0;
    virtual QCoro::Task<BridgeSurfaceActionOutcome>
    importAttachments(QList<BridgeAttachmentImportItem> items) = 0;
    virtual void removePendingAttachment(const QString& path) = 0;

    // The window's own pending files, in the order they were added.
    virtual QList<ConversationPendingAttachment> pendingAttachments() const = 0;
    // What the composer's next text answers; none when nothing waits.
    virtual std::optional<BridgeAppInputMode> inputMode() const = 0;
    virtual bool isWorking() const = 0;
    virtual QList<ConversationScriptInputTarget> scriptInputTargets() const = 0;
    // The selected agent as the window names it: a registered CLI by its own name.
    virtual QString selectedAgentName() const = 0;
    virtual QString selectedWorkProfileID() const = 0;

    // Deletes the stored media that neither `shownPaths` (clean absolute paths) nor any conversation's
    // pending attachments name.
    virtual void pruneMedia(const QSet<QString>& shownPaths) = 0;

signals:
    void surfaceEventEmitted(const corvane::BridgeSurfaceEvent& event);
    void workingChanged(bool working);
    void scriptInputTargetsChanged();
    // A write to a project's memory ended: why it failed, empty when it was saved.
    void memorySaveAttempted(const QString& failure);
};

} // namespace corvane
