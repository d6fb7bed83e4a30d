#pragma once

#include "Conversation/ConversationRuntime.h"

namespace corvane {

class BridgeRuntimeModel;

// The conversation's view of the window's bridge runtime: every call forwards to the runtime's own
// entries for the window, every signal comes from the collaborator that owns the state.
class RuntimeConversationAdapter : public ConversationRuntime {
    Q_OBJECT
public:
    explicit RuntimeConversationAdapter(BridgeRuntimeModel& runtime, QObject* parent = nullptr);

    QCoro::Task<BridgeSurfaceActionOutcome> submitText(QString text,
                                                       std::optional<QString> quotedText) override;
    QCoro::Task<BridgeSurfaceActionOutcome> performAction(QString actionID,
                                                          std::optional<QString> sourceHostKey,
                                                          std::optional<QString> selectedTitle) override;
    QCoro::Task<BridgeSurfaceActionOutcome>
    importAttachments(QList<BridgeAttachmentImportItem> items) override;
    void removePendingAttachment(const QString& path) override;

    QList<ConversationPendingAttachment> pendingAttachments() const override;
    std::optional<BridgeAppInputMode> inputMode() const override;
    bool isWorking() const override;
    QList<ConversationScriptInputTarget> scriptInputTargets() const override;
    AgentProvider selectedAgent() const override;
    QString selectedWorkProfileID() const override;
    void pruneMedia(const QSet<QString>& shownPaths) override;

private:
    BridgeRuntimeModel& m_runtime;
};

} // namespace corvane
