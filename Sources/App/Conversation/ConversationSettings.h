#pragma once

#include "Platform/Setting.h"

#include <QStringList>

namespace corvane {

// Settings the conversation reads.
struct ConversationSettings {
    // Older versions kept the stored conversation here, as JSON text; it moves into the file of the same
    // name once.
    static inline const Setting<QString> legacyConversation{"app.bridgeConversation.json", ""};

    static QStringList keys() { return {legacyConversation.name()}; }
};

} // namespace corvane
