/*
 * Shortens button titles and gives standard panel buttons their localization keys. The keyboard
 * function passes every button through the single-button one, keeping rows and order.
 */
#include "Commands/PanelButtons.h"

#include "Platform/GraphemeText.h"

namespace corvane {

QString trimmedTitle(const QString& text, int limit) {
    const QString trimmed = text.trimmed();
    // A limit below 1 turns shortening off.
    if (limit < 1 || graphemeCountUpTo(trimmed, limit) <= limit)
        return trimmed;
    // At a limit of 28, a title of 29 graphemes becomes its first 27 plus three dots.
    return firstGraphemes(trimmed, limit - 1) + QStringLiteral("...");
}

BridgeSurfaceButton localizedPanelButton(BridgeSurfaceButton button) {
    static const struct {
        const char* title;
        const char* key;
    } standardTitles[] = {
        {"Add", "command.button.add"},
        {"Remove", "command.button.remove"},
        {"◀ Prev", "command.button.previous"},
        {"Refresh", "command.button.refresh"},
        {"Next ▶", "command.button.next"},
        {"← Back", "command.button.back"},
        {"Back to scripts", "command.button.backToScripts"},
    };
    for (const auto& standard : standardTitles)
        if (button.title == QString::fromUtf8(standard.title)) {
            // The title itself stays unchanged and is also stored as the text beside the key.
            button.localizedTitle = BridgeLocalizedText{QString::fromUtf8(standard.key), {}, button.title};
            break;
        }
    return button;
}

BridgeSurfaceButtonRows localizedPanelKeyboardRows(BridgeSurfaceButtonRows rows) {
    for (auto& row : rows)
        for (auto& button : row)
            button = localizedPanelButton(std::move(button));
    return rows;
}

} // namespace corvane
