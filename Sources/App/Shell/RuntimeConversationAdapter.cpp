#include "Shell/RuntimeConversationAdapter.h"

#include "Runtime/AppInputMode.h"
#include "Runtime/AttachmentIngester.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/MediaPruning.h"
#include "Runtime/PendingInputs.h"
#include "Runtime/ProviderDecisions.h"
#include "Runtime/RuntimeSelections.h"
#include "Runtime/ScriptInputs.h"
#include "Runtime/SurfacePublishing.h"

namespace corvane {

RuntimeConversationAdapter::RuntimeConversationAdapter(BridgeRuntimeModel& runtime, QObject* parent)
    : ConversationRuntime(parent), m_runtime(runtime) {
    connect(&runtime, &BridgeRuntimeModel::surfaceEventEmitted, this,
            &ConversationRuntime::surfaceEventEmitted);
    connect(&runtime.surfacePublishing(), &SurfacePublishing::appSurfaceIsWorkingChanged, this,
            &ConversationRuntime::workingChanged);
    connect(&runtime.scriptInputs(), &ScriptInputs::appScriptInputTargetsChanged, this,
            &ConversationRuntime::scriptInputTargetsChanged);
}

QCoro::Task<BridgeSurfaceActionOutcome>
RuntimeConversationAdapter::submitText(QString text, std::optional<QString> quotedText) {
    return m_runtime.submitAppSurfaceInput(std::move(text), std::move(quotedText));
}

QCoro::Task<BridgeSurfaceActionOutcome>
RuntimeConversationAdapter::performAction(QString actionID, std::optional<QString> sourceHostKey,
                                          std::optional<QString> selectedTitle) {
    return m_runtime.performAppSurfaceAction(std::move(actionID), std::move(sourceHostKey),
                                             std::move(selectedTitle));
}

QCoro::Task<BridgeSurfaceActionOutcome>
RuntimeConversationAdapter::importAttachments(QList<BridgeAttachmentImportItem> items) {
    return m_runtime.importAppSurfaceAttachments(std::move(items));
}

void RuntimeConversationAdapter::removePendingAttachment(const QString& path) {
    m_runtime.attachmentIngester().removePendingAttachment(BridgeRuntimeModel::appSurfaceChatID, path);
}

QList<ConversationPendingAttachment> RuntimeConversationAdapter::pendingAttachments() const {
    QList<ConversationPendingAttachment> attachments;
    for (const auto& each :
         m_runtime.attachmentIngester().pendingAttachments(BridgeRuntimeModel::appSurfaceChatID))
        attachments.append(
            {each.id, each.kind, each.sourceURL, each.displayName, each.mimeType, each.byteCount});
    return attachments;
}

std::optional<BridgeAppInputMode> RuntimeConversationAdapter::inputMode() const {
    return appInputMode(BridgeRuntimeModel::appSurfaceChatID, m_runtime.scriptInputs(),
                        m_runtime.providerDecisions(), m_runtime.pendingInputs());
}

bool RuntimeConversationAdapter::isWorking() const {
    return m_runtime.surfacePublishing().appSurfaceIsWorking();
}

QList<ConversationScriptInputTarget> RuntimeConversationAdapter::scriptInputTargets() const {
    QList<ConversationScriptInputTarget> targets;
    for (const auto& each : m_runtime.scriptInputs().appScriptInputTargets())
        targets.append({each.id, each.title, each.prompt});
    return targets;
}

AgentProvider RuntimeConversationAdapter::selectedAgent() const {
    return m_runtime.selections().provider();
}

QString RuntimeConversationAdapter::selectedWorkProfileID() const {
    return m_runtime.selections().workProfile().id;
}

void RuntimeConversationAdapter::pruneMedia(const QSet<QString>& shownPaths) {
    pruneUnreferencedBridgeMedia(shownPaths + m_runtime.attachmentIngester().pendingSourcePaths());
}

} // namespace corvane
