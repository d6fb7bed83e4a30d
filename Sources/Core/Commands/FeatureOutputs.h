#pragma once

#include "Commands/BridgeCommandOutput.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QString>
#include <optional>

namespace corvane {

// Small builders the setting features share.

inline BridgeSurfaceButton regularButton(const QString& title, const QString& actionID) {
    return BridgeSurfaceButton{title, actionID, BridgeSurfaceButton::Role::regular, std::nullopt};
}

inline BridgeSurfaceMessage plainMessage(const QString& text) {
    BridgeSurfaceMessage message;
    message.text = text;
    return message;
}

inline BridgeCommandOutput commandOutput(BridgeSurfaceMessage message, QList<BridgeSideEffect> sideEffects,
                                         std::optional<QString> toast,
                                         BridgeCommandOutput::Presentation presentation) {
    return BridgeCommandOutput{std::move(message), std::move(sideEffects), std::move(toast), presentation};
}

// A tap on an entry of a model list that the chat was shown and that has since expired.
inline BridgeCommandOutput modelListExpired() {
    return commandOutput(BridgeSurfaceMessage(), {}, QStringLiteral("Model list expired."),
                         BridgeCommandOutput::Presentation::edit);
}

// What choosing a listed model does: the agent the model belongs to when that is not the one in force,
// then the model.
inline QList<BridgeSideEffect> modelChoiceEffects(AgentProvider provider, const QString& modelID,
                                                  AgentProvider inForce) {
    QList<BridgeSideEffect> effects;
    if (provider != inForce)
        effects.append(BridgeSideEffect::SetProvider{provider});
    effects.append(BridgeSideEffect::SetModel{modelID});
    return effects;
}

// A text setting as shown: trimmed, "default" when nothing is left.
inline QString displayValue(const QString& value) {
    const QString trimmed = value.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("default") : trimmed;
}

// A choice of a picker, checked when it is the current value (compared as stored, ignoring case).
inline QString checkedTitle(const QString& choice, const QString& current) {
    return choice.compare(current, Qt::CaseInsensitive) == 0 ? QStringLiteral("✓ ") + choice : choice;
}

inline QString defaultChoiceTitle(const QString& current) {
    return current.trimmed().isEmpty() ? QStringLiteral("✓ Default") : QStringLiteral("Default");
}

} // namespace corvane
