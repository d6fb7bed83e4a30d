/*
 * Carries out the changes a command's output asks for: settings, selections, pending inputs and
 * calls into the runtime through hooks. The effects run strictly in list order and stop at the
 * first failed save, with the earlier ones left in place. A loop walks the list and awaits the one
 * effect that suspends, while a synchronous visitor handles the others and reports how many
 * entries it used. A caller gets either the original output or a failure message in its stead.
 */
#include "Runtime/Input/SideEffectApplier.h"

#include "Platform/SettingsStore.h"
#include "Runtime/Base/PendingInputs.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Vocabulary/VocabularySettings.h"

#include <QPointer>

namespace corvane {

namespace {

// Joins several lambdas into one visitor; the using declaration puts their call operators into one
// overload set, without which the call would be ambiguous.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
// Lets the lambda types be deduced from the braces, as they cannot be written out.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

SideEffectApplier::SideEffectApplier(RuntimeSelections& selections, PendingInputs& pendingInputs,
                                     SettingsStore& defaults, Hooks hooks, QObject* parent)
    : QObject(parent), m_selections(selections), m_pendingInputs(pendingInputs), m_defaults(defaults),
      m_hooks(std::move(hooks)) {}

BridgeCommandOutput SideEffectApplier::notSavedOutput(const QString& reason) {
    BridgeCommandOutput output;
    output.message.text = QStringLiteral("Failed to save the setting: ") + reason;
    output.callbackToast = QStringLiteral("Not saved");
    return output;
}

QCoro::Task<BridgeCommandOutput> SideEffectApplier::applyOutput(BridgeCommandOutput output,
                                                                QString conversationID) {
    // The list is passed as a copy because the output that holds it is returned afterwards.
    const auto failure = co_await applyEffects(output.sideEffects, std::move(conversationID));
    // The feature's own message is dropped here, so the chat is not told of a success that was not
    // saved.
    if (failure)
        co_return notSavedOutput(*failure);
    co_return output;
}

QCoro::Task<void> SideEffectApplier::apply(QList<BridgeSideEffect> effects, QString conversationID) {
    // The failure text is discarded: this way in is for callers with no output to replace, and a
    // failed save still stops the effects after it.
    co_await applyEffects(std::move(effects), std::move(conversationID));
}

QCoro::Task<std::optional<QString>> SideEffectApplier::applyEffects(QList<BridgeSideEffect> effects,
                                                                    QString conversationID) {
    QPointer<SideEffectApplier> self(this);
    for (qsizetype index = 0; index < effects.size();) {
        // Handled here because the visitor is no coroutine and could not wait for the executors to
        // be cancelled. The effects after it start only when that has finished.
        if (effects[index].is<BridgeSideEffect::CancelExecutors>()) {
            if (m_hooks.cancelExecutors)
                co_await m_hooks.cancelExecutors(conversationID);
            // With the applier gone the remaining effects are dropped, and no failure is reported.
            if (!self)
                co_return std::nullopt;
            ++index;
            continue;
        }
        const Step step = applyOne(effects, index, conversationID);
        if (step.failure)
            co_return step.failure;
        // The step must use at least one entry, or the loop would stay on the same effect forever.
        index += step.used;
    }
    co_return std::nullopt;
}

SideEffectApplier::Step SideEffectApplier::applyOne(const QList<BridgeSideEffect>& effects, qsizetype index,
                                                    const QString& conversationID) {
    using E = BridgeSideEffect;
    // For saves made through the selections; the second argument says how many effects the one
    // save covered.
    auto saved = [](const RuntimeSelections::SaveResult& result, qsizetype used = 1) {
        return Step{used, result ? std::nullopt : std::optional<QString>(result.error())};
    };
    auto written = [this](const SettingsStore::WriteResult& result) {
        if (!result)
            return Step{1, result.error().description()};
        // Reached only after a successful write, so a refused one does not announce a change.
        m_selections.bumpSidebarStateRevision();
        return Step{};
    };
    // Surrounding spaces are removed before the write, as pasted values often carry them.
    auto writeText = [&](const Setting<QString>& setting, const QString& text) {
        return written(setting.write(m_defaults, text.trimmed()));
    };
    // There is no catch-all lambda, so a new kind of effect does not compile until it is given a
    // handler here.
    return std::visit(
        Overloaded{
            [&](const E::SetSandbox& e) { return saved(m_selections.setSandboxMode(e.mode)); },
            [&](const E::SetProvider& e) {
                // A provider directly followed by a model provider is saved as one selection. For
                // the list provider, model provider, model, the step at index 0 uses 2 entries and
                // the loop goes on at index 2. The pair must be adjacent: with another effect
                // between them, they are saved one after the other.
                if (index + 1 < effects.size())
                    if (const auto* next = std::get_if<E::SetModelProvider>(&effects[index + 1].value))
                        return saved(m_selections.selectProvider(e.provider, next->provider), 2);
                return saved(m_selections.selectProvider(e.provider, std::nullopt));
            },
            [&](const E::SetModelProvider& e) { return saved(m_selections.setModelProvider(e.provider)); },
            [&](const E::SetCustomProviderID& e) {
                return saved(m_selections.selectCustomProvider(e.id, true));
            },
            [&](const E::SetModel& e) { return saved(m_selections.setConfiguredModel(e.model)); },
            [&](const E::SetTelegramBotToken& e) {
                // Saved here first so that a refused write is reported; the runtime's own write of the same
                // value then changes nothing, and it forgets the old bot's position.
                if (const auto result =
                        VocabularySettings::telegramBotToken.write(m_defaults, e.token.trimmed());
                    !result)
                    return Step{1, result.error().description()};
                // Reached only when the write succeeded, so the runtime does not move to a token
                // that was refused.
                if (m_hooks.updateBotToken)
                    m_hooks.updateBotToken(e.token);
                return Step{};
            },
            [&](const E::SetTelegramChatID& e) {
                return writeText(VocabularySettings::telegramChatID, e.chatID);
            },
            [&](const E::SetTelegramBotUsername& e) {
                return writeText(VocabularySettings::telegramBotUsername, e.username);
            },
            [&](const E::SetTelegramAllowedUserID& e) {
                // This setting takes a JSON value, so the id is stored as a JSON string and not as
                // a number.
                return written(VocabularySettings::telegramAllowedUserID.write(
                    m_defaults, QJsonValue(e.userID.trimmed())));
            },
            [&](const E::SetTelegramPollingInterval& e) {
                return written(
                    VocabularySettings::telegramPollingIntervalSeconds.write(m_defaults, e.seconds));
            },
            [&](const E::SetCodexReasoningEffort& e) {
                return writeText(VocabularySettings::codexReasoningEffort, e.effort);
            },
            [&](const E::SetClaudeEffort& e) {
                return writeText(VocabularySettings::claudeEffort, e.effort);
            },
            [&](const E::SetClaudePermissionMode& e) {
                return writeText(VocabularySettings::claudePermissionMode, e.mode);
            },
            [&](const E::SetWorkProfile& e) { return saved(m_selections.selectWorkProfile(e.profileID)); },
            [&](const E::RecordStatusPanelMessage& e) {
                // A missing hook counts as success, here and for the approvals below: nothing was
                // to be saved, so the list goes on.
                if (m_hooks.recordStatusPanelMessage)
                    m_hooks.recordStatusPanelMessage(e.chatID, e.messageID);
                return Step{};
            },
            [&](const E::SetPendingInput& e) {
                // Sets and clears follow the list: a clear after a set leaves nothing waiting, a
                // set after a clear leaves the new question.
                m_pendingInputs.set(conversationID, e.input);
                return Step{};
            },
            [&](const E::ClearPendingInput&) {
                m_pendingInputs.take(conversationID);
                return Step{};
            },
            [&](const E::CancelPendingApprovals&) {
                if (m_hooks.cancelPendingApprovals)
                    m_hooks.cancelPendingApprovals(conversationID);
                return Step{};
            },
            [&](const E::CancelExecutors&) { return Step{}; }, // applied by applyEffects(), it suspends
        },
        effects[index].value);
}

} // namespace corvane
