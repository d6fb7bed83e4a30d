/*
 * Carries the conversation's calls to the window front and the front's signals back, without
 * keeping any state of its own. Actions and queries go straight through and return what the front
 * returns; the two list queries also rebuild each entry as the conversation's own type. Change
 * signals are chained signal to signal, so a listener on the base class hears them without knowing
 * the front.
 */
#include "Shell/RuntimeConversationAdapter.h"

#include "Runtime/WindowFront/WindowFront.h"

namespace corvane {

// The front is held by reference and not owned, so it must outlive the adapter. Each connection
// relays the arguments as they come, and Qt drops it when either object is destroyed.
RuntimeConversationAdapter::RuntimeConversationAdapter(WindowFront& front, QObject* parent)
    : ConversationRuntime(parent), m_front(front) {
    connect(&front, &WindowFront::surfaceEventEmitted, this, &ConversationRuntime::surfaceEventEmitted);
    connect(&front, &WindowFront::workingChanged, this, &ConversationRuntime::workingChanged);
    connect(&front, &WindowFront::scriptInputTargetsChanged, this,
            &ConversationRuntime::scriptInputTargetsChanged);
    connect(&front, &WindowFront::memorySaveAttempted, this, &ConversationRuntime::memorySaveAttempted);
}

// Not a coroutine itself: it hands back the front's own task, with the texts moved into it, so the
// adapter adds no suspension point.
QCoro::Task<BridgeSurfaceActionOutcome>
RuntimeConversationAdapter::submitText(QString text, std::optional<QString> quotedText) {
    return m_front.submitText(std::move(text), std::move(quotedText));
}

QCoro::Task<BridgeSurfaceActionOutcome>
RuntimeConversationAdapter::performAction(QString actionID, std::optional<QString> sourceHostKey,
                                          std::optional<QString> selectedTitle) {
    return m_front.performAction(std::move(actionID), std::move(sourceHostKey), std::move(selectedTitle));
}

QCoro::Task<BridgeSurfaceActionOutcome>
RuntimeConversationAdapter::importAttachments(QList<BridgeAttachmentImportItem> items) {
    return m_front.importAttachments(std::move(items));
}

void RuntimeConversationAdapter::removePendingAttachment(const QString& path) {
    m_front.removePendingAttachment(path);
}

QList<ConversationPendingAttachment> RuntimeConversationAdapter::pendingAttachments() const {
    QList<ConversationPendingAttachment> attachments;
    // The braces fill the conversation's type by position, so a field added or reordered there has
    // to be matched here. The front's order is kept.
    for (const auto& each : m_front.pendingAttachments())
        attachments.append(
            {each.id, each.kind, each.sourceURL, each.displayName, each.mimeType, each.byteCount});
    return attachments;
}

std::optional<BridgeAppInputMode> RuntimeConversationAdapter::inputMode() const {
    return m_front.inputMode();
}

bool RuntimeConversationAdapter::isWorking() const {
    return m_front.isWorking();
}

// Builds a fresh list at each call from the front's current targets, copying id, title and prompt
// by position.
QList<ConversationScriptInputTarget> RuntimeConversationAdapter::scriptInputTargets() const {
    QList<ConversationScriptInputTarget> targets;
    for (const auto& each : m_front.scriptInputTargets())
        targets.append({each.id, each.title, each.prompt});
    return targets;
}

QString RuntimeConversationAdapter::selectedAgentName() const {
    return m_front.selectedAgentName();
}

QString RuntimeConversationAdapter::selectedWorkProfileID() const {
    return m_front.selectedWorkProfileID();
}

void RuntimeConversationAdapter::pruneMedia(const QSet<QString>& shownPaths) {
    m_front.pruneMedia(shownPaths);
}

} // namespace corvane
