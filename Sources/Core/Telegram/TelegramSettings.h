#pragma once

#include "Platform/Setting.h"

#include <QByteArray>
#include <QStringList>

namespace corvane {

// The settings the Telegram front itself reads or writes. The bridge configuration's "telegram.*" keys
// (token, chat, allowed user, polling) belong to the configuration and live in VocabularySettings.
struct TelegramSettings {
    // The status panel message ids per chat, as older versions kept them (JSON bytes). The front moves
    // them into the application data file "telegram.statusPanelMessageIDs.json" on first load; only that
    // move names this key.
    static inline const Setting<QByteArray> legacyStatusPanelMessageIDs{"telegram.statusPanelMessageIDsJSON"};

    static QStringList keys() { return {legacyStatusPanelMessageIDs.name()}; }
};

} // namespace corvane
