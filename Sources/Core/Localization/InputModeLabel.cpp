/*
 * Looks up the composer's hint under one key prefix, with or without a title to fill in.
 */
#include "Localization/InputModeLabel.h"

#include "Localization/LocalizedText.h"

namespace corvane {

std::optional<QString> localizedLabel(const std::optional<BridgeAppInputMode>& mode) {
    if (!mode)
        return std::nullopt;
    static const QString prefix = QStringLiteral("web.inputMode.");
    if (const auto* keyed = std::get_if<BridgeAppInputMode::LocalizedKey>(&mode->value))
        return localizedText(prefix + keyed->key);
    // std::get throws on any other alternative, so a further kind of mode needs its own branch
    // before this.
    const auto& titled = std::get<BridgeAppInputMode::Titled>(mode->value);
    return localizedText(prefix + titled.kindKey, QStringLiteral("App"), {titled.title});
}

} // namespace corvane
