/*
 * Joins the copies of a message through an alias table that leads from one key to another. The
 * mirror and window card tables are written and read under the canonical key, so either copy
 * reaches the same entry once linkAlias has run; an entry recorded under an alias before that is
 * not moved. Button titles are kept per key instead and copied to the alias as it is linked, while
 * the selection trail uses the key as given. takeSelectionSummary closes a key's exchange by
 * consuming its trail and titles.
 */
#include "Runtime/Base/InteractionHosts.h"

#include <QUuid>

namespace corvane {

QString InteractionHosts::newInteractionKey() {
    return QStringLiteral("interaction:") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString InteractionHosts::telegramKey(const QString& chatID, qint64 messageID) {
    // Both values go in with one arg call, so a "%2" inside the chat id is not taken for the
    // second place. Chat "42" and message 7 give "telegram:42:7".
    return QStringLiteral("telegram:%1:%2").arg(chatID, QString::number(messageID));
}

QString InteractionHosts::canonicalKey(const QString& hostKey) const {
    return m_canonicalByAlias.value(hostKey, hostKey);
}

// Where two buttons share an action id, the first title wins. A message without buttons drops what
// the key had, so titles of an earlier keyboard do not linger; aliases linked before keep their
// own copy.
void InteractionHosts::rememberButtonTitles(const QString& hostKey, const BridgeSurfaceMessage& message) {
    QHash<QString, QString> titles;
    if (message.keyboard)
        for (const auto& row : message.keyboard->rows)
            for (const auto& button : row)
                if (!titles.contains(button.actionID))
                    titles.insert(button.actionID, button.title);
    if (titles.isEmpty())
        m_buttonTitlesByHostKey.remove(hostKey);
    else
        m_buttonTitlesByHostKey.insert(hostKey, titles);
}

std::optional<QString> InteractionHosts::buttonTitle(const QString& hostKey, const QString& actionID) const {
    const auto titles = m_buttonTitlesByHostKey.constFind(hostKey);
    if (titles == m_buttonTitlesByHostKey.cend() || !titles->contains(actionID))
        return std::nullopt;
    return titles->value(actionID);
}

void InteractionHosts::linkAlias(const QString& alias, const QString& canonical) {
    if (alias == canonical)
        return;
    m_canonicalByAlias.insert(alias, canonical);
    // Titles the alias was given itself win over those of the canonical key.
    if (m_buttonTitlesByHostKey.contains(alias))
        return;
    if (const auto titles = m_buttonTitlesByHostKey.constFind(canonical);
        titles != m_buttonTitlesByHostKey.cend())
        m_buttonTitlesByHostKey.insert(alias, *titles);
}

void InteractionHosts::recordTelegramMirrorMessage(const QString& chatID, qint64 messageID,
                                                   const QString& hostKey) {
    m_telegramMirrorByHostKey.insert(canonicalKey(hostKey), TelegramCopy{chatID, messageID});
}

std::optional<InteractionHosts::TelegramCopy>
InteractionHosts::telegramMirrorMessage(const QString& hostKey) const {
    const auto copy = m_telegramMirrorByHostKey.constFind(canonicalKey(hostKey));
    if (copy == m_telegramMirrorByHostKey.cend())
        return std::nullopt;
    return *copy;
}

void InteractionHosts::forgetTelegramMirrorMessage(const QString& hostKey) {
    m_telegramMirrorByHostKey.remove(canonicalKey(hostKey));
}

void InteractionHosts::markWindowCard(const QString& hostKey) {
    m_windowCards.insert(canonicalKey(hostKey));
}

bool InteractionHosts::isWindowCard(const QString& hostKey) const {
    return m_windowCards.contains(canonicalKey(hostKey));
}

void InteractionHosts::appendSelection(const QString& title, const QString& hostKey) {
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return;
    m_selectionTrailByHostKey[hostKey].append(trimmed);
}

std::optional<BridgeSurfaceMessage> InteractionHosts::takeSelectionSummary(const QString& hostKey) {
    // The trail is removed as it is read, so a second call gives nothing until another title is
    // appended.
    const QStringList trail = m_selectionTrailByHostKey.take(hostKey);
    m_buttonTitlesByHostKey.remove(hostKey);
    if (trail.isEmpty())
        return std::nullopt;
    BridgeSurfaceMessage summary;
    const QString titles = trail.join(QStringLiteral(" → "));
    summary.text = QStringLiteral("선택: ") + titles;
    // The window reads it in its own language, as every other line it shows.
    summary.localizedText =
        BridgeLocalizedText{QStringLiteral("command.selection.summary"), {titles}, summary.text};
    return summary;
}

} // namespace corvane
