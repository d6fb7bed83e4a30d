/*
 * Asks the sources in turn for one chat and returns at the first that has something waiting, so a
 * later question stays hidden until the earlier ones are gone.
 */
#include "Runtime/Questions/AppInputMode.h"

#include "Runtime/Base/PendingInputs.h"
#include "Runtime/Questions/ProviderDecisions.h"
#include "Runtime/Questions/ScriptInputs.h"

namespace corvane {

std::optional<BridgeAppInputMode> appInputMode(const QString& chatID, const ScriptInputs& scripts,
                                               const ProviderDecisions& decisions,
                                               const PendingInputs& pending) {
    if (const auto title = scripts.firstChoiceTitle(chatID))
        return BridgeAppInputMode::Titled{QStringLiteral("scriptChoice"), *title};
    if (const auto title = scripts.firstTextTitle(chatID))
        return BridgeAppInputMode::Titled{QStringLiteral("scriptText"), *title};
    if (const auto title = decisions.textRequestTitle(chatID))
        return BridgeAppInputMode::Titled{QStringLiteral("approvalText"), *title};
    // A pending input supplies its own mode, while the sources above get a fixed kind and their
    // title.
    if (const auto input = pending.input(chatID))
        return input->appInputMode();
    return std::nullopt;
}

} // namespace corvane
