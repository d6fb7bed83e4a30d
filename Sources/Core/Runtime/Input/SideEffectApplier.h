#pragma once

#include "Commands/BridgeCommandOutput.h"
#include "Commands/BridgeSideEffect.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace corvane {

class PendingInputs;
class RuntimeSelections;
class SettingsStore;

// Applies the side effects of a feature's answer, in list order, before the answer is delivered. Nothing
// is rolled back: what was applied before a later effect stays applied. `setProvider` takes a directly
// following `setModelProvider` as the requested model provider, which then is not applied again. A
// setting that cannot be saved stops the walk: the runtime keeps what is stored, and the answer becomes
// the failure and its reason, so nobody is told a change was made that the next start would not find.
class SideEffectApplier : public QObject {
    Q_OBJECT
public:
    // What the applier asks of the runtime for the effects that reach beyond selections and settings.
    struct Hooks {
        std::function<void(const QString& token)> updateBotToken;
        std::function<void(const QString& chatID, qint64 messageID)> recordStatusPanelMessage;
        std::function<void(const QString& conversationID)> cancelPendingApprovals;
        // Stops the running work, whoever started it, and what the conversation has waiting its turn.
        std::function<QCoro::Task<void>(const QString& conversationID)> cancelExecutors;
    };

    SideEffectApplier(RuntimeSelections& selections, PendingInputs& pendingInputs, SettingsStore& defaults,
                      Hooks hooks, QObject* parent = nullptr);

    // The answer to deliver once the output's effects are applied: the output itself, or the failure.
    QCoro::Task<BridgeCommandOutput> applyOutput(BridgeCommandOutput output, QString conversationID);
    QCoro::Task<void> apply(QList<BridgeSideEffect> effects, QString conversationID);

    // The answer that takes the place of one whose setting was not saved.
    static BridgeCommandOutput notSavedOutput(const QString& reason);

private:
    struct Step {
        qsizetype used = 1;             // how many effects it used up
        std::optional<QString> failure; // why a setting was not saved
    };
    QCoro::Task<std::optional<QString>> applyEffects(QList<BridgeSideEffect> effects, QString conversationID);
    // Applies the effect at `index`.
    Step applyOne(const QList<BridgeSideEffect>& effects, qsizetype index, const QString& conversationID);

    RuntimeSelections& m_selections;
    PendingInputs& m_pendingInputs;
    SettingsStore& m_defaults;
    Hooks m_hooks;
};

} // namespace corvane
