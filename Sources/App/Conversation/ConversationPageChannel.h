#pragma once

#include "Vocabulary/BridgeAttachmentImportItem.h"
#include "Vocabulary/BridgeSurfaceButton.h"
#include "Vocabulary/ProviderProgressVocabulary.h"

#include <QJsonValue>
#include <QObject>
#include <QUuid>
#include <functional>
#include <optional>

namespace corvane {

// What the window does with the conversation page's messages. A callback left empty drops its message.
struct ConversationPageCallbacks {
    std::function<void(const QString& text, const std::optional<QString>& replyContext,
                       const std::optional<QUuid>& scriptInputTarget)>
        onSend;
    std::function<void(const QUuid& entryID, const BridgeSurfaceButton& button)> onTapAction;
    std::function<void()> onAttach;
    std::function<void(const QList<BridgeAttachmentImportItem>& items)> onImportAttachments;
    std::function<void(const QString& filePath)> onRemovePendingAttachment;
    std::function<void(const QString& filePath, const QString& fileName)> onSaveAttachmentAs;
    std::function<void(double scale)> onScaleChange;
    std::function<void(const QString& traceID, ProviderOutputCategory category)> onSetOutputCategory;
    // The host's own: puts copied code on the clipboard.
    std::function<void(const QString& text)> onCopy;
    // The host's own: tells a screen reader what the page announces (a new answer, question or failure).
    std::function<void(const QString& text)> onAnnounce;
};

// The one object the conversation page sees on its web channel: one slot per page message. The page is
// our own, but it shows agent and chat text, so every body is checked: a missing or wrongly typed value
// drops the message without a word.
class ConversationPageChannel : public QObject {
    Q_OBJECT

public:
    static inline const QString kObjectName = QStringLiteral("bridgeHost");

    explicit ConversationPageChannel(QObject* parent = nullptr);

    void setCallbacks(ConversationPageCallbacks callbacks) { m_callbacks = std::move(callbacks); }
    const ConversationPageCallbacks& callbacks() const { return m_callbacks; }

public slots:
    // A string, or {text, replyContext?, scriptInputTargetID?}.
    void bridgeSend(const QJsonValue& body);
    // {entryID: UUID, actionID, title?}.
    void bridgeAction(const QJsonValue& body);
    void bridgeAttach(const QJsonValue& body);
    // {fileName, mimeType, base64}.
    void bridgePasteAttachment(const QJsonValue& body);
    void bridgeRemovePendingAttachment(const QJsonValue& body);
    // {filePath, fileName}.
    void bridgeSaveAttachmentAs(const QJsonValue& body);
    void bridgeCopyToClipboard(const QJsonValue& body);
    void bridgeScale(const QJsonValue& body);
    // {traceID, category}.
    void bridgeOutputCategory(const QJsonValue& body);
    // The text the page's announcer now holds.
    void bridgeAnnounce(const QJsonValue& body);

private:
    ConversationPageCallbacks m_callbacks;
};

} // namespace corvane
