/*
 * Declares the bridge between the conversation's abstract runtime and a window front. The
 * conversation works against the base class, while the front is only forward declared here, so
 * including this header does not pull in the runtime's own.
 */
#pragma once

#include "Conversation/ConversationRuntime.h"

namespace corvane {

class WindowFront;

// The conversation's view of the window's bridge runtime, over the runtime's window front alone: every call
// forwards to it, every signal comes from it.
class RuntimeConversationAdapter : public ConversationRuntime {
    Q_OBJECT
public:
    // The front must outlive this object; `parent` is plain QObject ownership and has no bearing
    // on the front.
    explicit RuntimeConversationAdapter(WindowFront& front, QObject* parent = nullptr);

    QCoro::Task<BridgeSurfaceActionOutcome> submitText(QString text,
                                                       std::optional<QString> quotedText) override;
    QCoro::Task<BridgeSurfaceActionOutcome> performAction(QString actionID,
                                                          std::optional<QString> sourceHostKey,
                                                          std::optional<QString> selectedTitle) override;
    QCoro::Task<BridgeSurfaceActionOutcome>
    importAttachments(QList<BridgeAttachmentImportItem> items) override;
    void removePendingAttachment(const QString& path) override;

    // Returned by value and converted at the time of the call, so a caller holds a snapshot and
    // has to ask again after a change.
    QList<ConversationPendingAttachment> pendingAttachments() const override;
    std::optional<BridgeAppInputMode> inputMode() const override;
    bool isWorking() const override;
    QList<ConversationScriptInputTarget> scriptInputTargets() const override;
    QString selectedAgentName() const override;
    QString selectedWorkProfileID() const override;
    void pruneMedia(const QSet<QString>& shownPaths) override;

private:
    // Borrowed, and bound for the adapter's whole life: another front needs another adapter.
    WindowFront& m_front;
};

} // namespace corvane
