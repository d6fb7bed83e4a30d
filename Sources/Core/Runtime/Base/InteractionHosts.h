#pragma once

#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// Ties together the copies of one keyboard message (the window's card and its Telegram copy) and remembers
// the titles of its buttons and the titles chosen so far. Keys are "interaction:<UUID>" for a message
// shown on the surfaces and "telegram:<chat id>:<message id>" for a Telegram message. Memory only, main
// thread only.
class InteractionHosts {
public:
    struct TelegramCopy {
        QString chatID;
        qint64 messageID = 0;
        bool operator==(const TelegramCopy&) const = default;
    };

    static QString newInteractionKey();
    static QString telegramKey(const QString& chatID, qint64 messageID);

    // One step: an alias of an alias is not followed.
    QString canonicalKey(const QString& hostKey) const;

    void rememberButtonTitles(const QString& hostKey, const BridgeSurfaceMessage& message);
    std::optional<QString> buttonTitle(const QString& hostKey, const QString& actionID) const;
    void linkAlias(const QString& alias, const QString& canonical);
    void recordTelegramMirrorMessage(const QString& chatID, qint64 messageID, const QString& hostKey);
    std::optional<TelegramCopy> telegramMirrorMessage(const QString& hostKey) const;
    void forgetTelegramMirrorMessage(const QString& hostKey);
    // A card of the window that was copied to Telegram: its buttons mean what the window's conversation
    // showed, wherever they are tapped.
    void markWindowCard(const QString& hostKey);
    bool isWindowCard(const QString& hostKey) const;
    // The key is taken as given; callers pass the canonical key.
    void appendSelection(const QString& title, const QString& hostKey);
    // "선택: A → B" when titles were chosen; forgets the key's trail and button titles either way.
    std::optional<BridgeSurfaceMessage> takeSelectionSummary(const QString& hostKey);

private:
    QHash<QString, QHash<QString, QString>> m_buttonTitlesByHostKey;
    QHash<QString, QString> m_canonicalByAlias;
    QHash<QString, TelegramCopy> m_telegramMirrorByHostKey;
    QHash<QString, QStringList> m_selectionTrailByHostKey;
    QSet<QString> m_windowCards;
};

} // namespace corvane
