#pragma once

#include "Commands/CommandServices.h"
#include "Vocabulary/BridgeCommandSurface.h"
#include "Vocabulary/BridgeConfig.h"
#include "Vocabulary/LastUsageSnapshot.h"
#include "Vocabulary/PendingInput.h"
#include "Vocabulary/WorkProfile.h"

#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

namespace corvane {

class RemoteProjectStore;
class CustomCommandStore;
class CustomProviderStore;
class SettingsStore;
struct TelegramMessage;

// The runtime's selections as they were when the dispatch began. Side effects applied later are not seen.
struct BridgeReadOnlyState {
    AgentProvider provider = AgentProvider::codex;
    ModelProvider modelProvider = ModelProvider::codex;
    std::optional<QUuid> customProviderID{};
    WorkProfile selectedWorkProfile = WorkProfile::defaultProfile();
    bool isRunning = false;
    // What stops the bridge from reaching Telegram now, or stopped it.
    std::optional<QString> lastErrorMessage{};
    std::optional<LastUsageSnapshot> lastUsage{};
};

// The runtime's stores, shared: changes a feature makes are seen at once and announced by the stores.
// A store whose area has not joined the build yet is null.
struct CommandStores {
    RemoteProjectStore* projectStore = nullptr;
    CustomCommandStore* commandStore = nullptr;
    CustomProviderStore* customProviderStore = nullptr;
};

// Everything a feature gets for one dispatch. Made afresh by the runtime each time; a feature must not
// keep it.
struct CommandContext {
    BridgeCommandSurface surface = BridgeCommandSurface::telegram;
    QString conversationID{};
    BridgeReadOnlyState bridge{};
    CommandStores stores{};
    BridgeConfig config{};
    std::shared_ptr<const CommandServices> services{};
    // The Telegram message that carried the input; none for the window, the terminal and buttons.
    std::shared_ptr<const TelegramMessage> inboundMessage{};
    // The message whose button was tapped, by its canonical interaction host key; none for typed input.
    std::optional<QString> tappedHostKey{};
    // What the input quotes, as a prompt shows it, on a front without messages of its own (the window).
    std::optional<QString> replyContext{};
    std::optional<PendingInput> pendingInput{};
    SettingsStore* defaults = nullptr;
};

} // namespace corvane
