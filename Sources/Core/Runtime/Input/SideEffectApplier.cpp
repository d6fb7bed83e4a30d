#include "Runtime/Input/SideEffectApplier.h"

#include "Platform/SettingsStore.h"
#include "Runtime/Base/PendingInputs.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Vocabulary/VocabularySettings.h"

#include <QPointer>

namespace corvane {

namespace {

template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

SideEffectApplier::SideEffectApplier(RuntimeSelections& selections, PendingInputs& pendingInputs,
                                     SettingsStore& defaults, Hooks hooks, QObject* parent)
    : QObject(parent), m_selections(selections), m_pendingInputs(pendingInputs), m_defaults(defaults),
      m_hooks(std::move(hooks)) {}

QCoro::Task<void> SideEffectApplier::apply(QList<BridgeSideEffect> effects, QString conversationID) {
    QPointer<SideEffectApplier> self(this);
    for (qsizetype index = 0; index < effects.size();) {
        if (effects[index].is<BridgeSideEffect::CancelExecutors>()) {
            if (m_hooks.cancelExecutors)
                co_await m_hooks.cancelExecutors();
            if (!self)
                co_return;
            ++index;
            continue;
        }
        index += applyOne(effects, index, conversationID);
    }
}

qsizetype SideEffectApplier::applyOne(const QList<BridgeSideEffect>& effects, qsizetype index,
                                      const QString& conversationID) {
    using E = BridgeSideEffect;
    auto writeText = [this](const Setting<QString>& setting, const QString& text) {
        setting.write(m_defaults, text.trimmed());
        m_selections.bumpSidebarStateRevision();
    };
    return std::visit(
        Overloaded{
            [&](const E::SetSandbox& e) -> qsizetype {
                m_selections.setSandboxMode(e.mode);
                return 1;
            },
            [&](const E::SetProvider& e) -> qsizetype {
                if (index + 1 < effects.size())
                    if (const auto* next = std::get_if<E::SetModelProvider>(&effects[index + 1].value)) {
                        m_selections.selectProvider(e.provider, next->provider);
                        return 2;
                    }
                m_selections.selectProvider(e.provider, std::nullopt);
                return 1;
            },
            [&](const E::SetModelProvider& e) -> qsizetype {
                m_selections.setModelProvider(e.provider);
                return 1;
            },
            [&](const E::SetCustomProviderID& e) -> qsizetype {
                m_selections.selectCustomProvider(e.id, true);
                return 1;
            },
            [&](const E::SetModel& e) -> qsizetype {
                m_selections.setConfiguredModel(e.model);
                return 1;
            },
            [&](const E::SetTelegramBotToken& e) -> qsizetype {
                if (m_hooks.updateBotToken)
                    m_hooks.updateBotToken(e.token);
                return 1;
            },
            [&](const E::SetTelegramChatID& e) -> qsizetype {
                writeText(VocabularySettings::telegramChatID, e.chatID);
                return 1;
            },
            [&](const E::SetTelegramBotUsername& e) -> qsizetype {
                writeText(VocabularySettings::telegramBotUsername, e.username);
                return 1;
            },
            [&](const E::SetTelegramAllowedUserID& e) -> qsizetype {
                VocabularySettings::telegramAllowedUserID.write(m_defaults, QJsonValue(e.userID.trimmed()));
                m_selections.bumpSidebarStateRevision();
                return 1;
            },
            [&](const E::SetTelegramPollingInterval& e) -> qsizetype {
                VocabularySettings::telegramPollingIntervalSeconds.write(m_defaults, e.seconds);
                m_selections.bumpSidebarStateRevision();
                return 1;
            },
            [&](const E::SetCodexReasoningEffort& e) -> qsizetype {
                writeText(VocabularySettings::codexReasoningEffort, e.effort);
                return 1;
            },
            [&](const E::SetClaudeEffort& e) -> qsizetype {
                writeText(VocabularySettings::claudeEffort, e.effort);
                return 1;
            },
            [&](const E::SetClaudePermissionMode& e) -> qsizetype {
                writeText(VocabularySettings::claudePermissionMode, e.mode);
                return 1;
            },
            [&](const E::SetWorkProfile& e) -> qsizetype {
                m_selections.selectWorkProfile(e.profileID);
                return 1;
            },
            [&](const E::RecordStatusPanelMessage& e) -> qsizetype {
                if (m_hooks.recordStatusPanelMessage)
                    m_hooks.recordStatusPanelMessage(e.chatID, e.messageID);
                return 1;
            },
            [&](const E::SetPendingInput& e) -> qsizetype {
                m_pendingInputs.set(conversationID, e.input);
                return 1;
            },
            [&](const E::ClearPendingInput&) -> qsizetype {
                m_pendingInputs.take(conversationID);
                return 1;
            },
            [&](const E::CancelPendingApprovals&) -> qsizetype {
                if (m_hooks.cancelPendingApprovals)
                    m_hooks.cancelPendingApprovals(conversationID);
                return 1;
            },
            [&](const E::CancelExecutors&) -> qsizetype { return 1; }, // applied by apply(), it suspends
        },
        effects[index].value);
}

} // namespace corvane
