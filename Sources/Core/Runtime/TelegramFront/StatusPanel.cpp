/*
 * Keeps one message per chat in step with the selected agent and project. A refresh looks up the
 * chat's panel, edits it through the outbox with a newly built summary and keyboard, and then
 * sorts the failures: an unchanged text is normal, a vanished message makes the chat forget its
 * panel, and anything else is logged and left for the next refresh. The chat state belongs to the
 * front adapter and can change during the edit, so it is looked up again afterwards.
 */
#include "Runtime/TelegramFront/StatusPanel.h"

#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Telegram/TelegramBotAPI.h"
#include "Telegram/TelegramFrontAdapter.h"
#include "Vocabulary/AgentProvider.h"

#include <QPointer>

namespace corvane {

StatusPanel::StatusPanel(TelegramFrontAdapter& front, ChatOutbox& outbox, RuntimeSelections& selections,
                         RemoteProjectStore& projects, BridgeLog& log, QObject* parent)
    : QObject(parent), m_front(front), m_outbox(outbox), m_selections(selections), m_projects(projects),
      m_log(log) {}

QString StatusPanel::summaryLine() const {
    const QString provider = toString(m_selections.provider());
    const QString& selected = m_projects.selectedProjectIDValue();
    // The selected ID is compared as upper-case text without braces; QUuid prints lower case,
    // hence the conversion. An ID that matches no project falls through to the same line as no
    // selection.
    if (!selected.isEmpty())
        for (const RemoteProject& project : m_projects.projects())
            if (project.id.toString(QUuid::WithoutBraces).toUpper() == selected)
                return provider + QStringLiteral(": ") + project.name;
    return provider + QStringLiteral(": no project");
}

// Sent again with each edit although it does not change: Telegram removes the inline buttons of a
// message that is edited without them.
BridgeSurfaceKeyboard StatusPanel::keyboard() {
    const auto button = [](const char* title, const char* actionID) {
        return BridgeSurfaceButton{.title = QString::fromLatin1(title),
                                   .actionID = QString::fromLatin1(actionID)};
    };
    BridgeSurfaceButtonRows rows{
        {button("Refresh", "status:refresh")},
        {button("Providers", "status:providers"), button("Projects", "status:projects")},
        {button("Scripts", "status:commands")}};
    return BridgeSurfaceKeyboard{
        appendCancelButtonRow(std::move(rows), QStringLiteral("ui:cancel"), QStringLiteral("Cancel"))};
}

QCoro::Task<void> StatusPanel::refresh(QString token, QString chatID) {
    QPointer<StatusPanel> self(this);
    const TelegramChatState* chat = m_front.findChat(chatID);
    if (!chat || !chat->statusPanelMessageID())
        co_return;
    // Copied before the wait: the chat pointer is not used after it, and the number later tells
    // whether the panel on record is still the one that was edited.
    const qint64 messageID = *chat->statusPanelMessageID();
    // Through the chat's outbox: a flood or an outage delays the edit, and a newer one takes its place.
    auto edited = co_await m_outbox.editMessageText(token, chatID, messageID, summaryLine(),
                                                    telegramInlineKeyboard(keyboard()));
    if (!self || edited)
        co_return;
    const QString description = edited.error().description();
    const QString lowered = description.toLower();
    // Telegram refuses an edit that changes nothing, which is what happens whenever the agent and
    // project are as before. It is no failure and stays out of the log.
    if (lowered.contains(QLatin1String("message is not modified")))
        co_return;
    m_log.append(BridgeLogEntry::Kind::error, QStringLiteral("Status panel refresh failed: ") + description);
    // These answers mean that no later edit of this message can work. Others, such as a network
    // failure, keep the panel so the next refresh tries it again. The lower-cased text also
    // matches the upper-case form of the error code.
    if (lowered.contains(QLatin1String("message to edit not found")) ||
        lowered.contains(QLatin1String("message can't be edited")) ||
        lowered.contains(QLatin1String("message_id_invalid"))) {
        TelegramChatState& state = m_front.chat(chatID);
        // Only the panel that failed: a newer one recorded meanwhile stays.
        if (state.statusPanelMessageID() == messageID) {
            // Dropped from the state first, so that the list saved next no longer contains it.
            state.forgetStatusPanel();
            saveStatusPanelMessageIDs(m_front.statusPanelMessageIDs());
        }
    }
}

} // namespace corvane
