#pragma once

#include "Commands/BridgeSideEffect.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

namespace corvane {

class PendingInputs;
class RuntimeSelections;
class SettingsStore;

// Applies the side effects of a feature's answer, in list order, before the answer is delivered. Nothing
// is rolled back: what was applied before a later effect stays applied. `setProvider` takes a directly
// following `setModelProvider` as the requested model provider, which then is not applied again.
class SideEffectApplier : public QObject {
    Q_OBJECT
public:
    // What the applier asks of the runtime for the effects that reach beyond selections and settings.
    struct Hooks {
        std::function<void(const QString& token)> updateBotToken;
        std::function<void(const QString& chatID, qint64 messageID)> recordStatusPanelMessage;
        std::function<void(const QString& conversationID)> cancelPendingApprovals;
        std::function<QCoro::Task<void>()> cancelExecutors;
    };

    SideEffectApplier(RuntimeSelections& selections, PendingInputs& pendingInputs, SettingsStore& defaults,
                      Hooks hooks, QObject* parent = nullptr);

    QCoro::Task<void> apply(QList<BridgeSideEffect> effects, QString conversationID);

private:
    // Applies the effect at `index`; returns how many effects it used up.
    qsizetype applyOne(const QList<BridgeSideEffect>& effects, qsizetype index,
                       const QString& conversationID);

    RuntimeSelections& m_selections;
    PendingInputs& m_pendingInputs;
    SettingsStore& m_defaults;
    Hooks m_hooks;
};

} // namespace corvane
