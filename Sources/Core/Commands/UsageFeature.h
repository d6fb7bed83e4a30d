#pragma once

#include "Commands/BridgeFeature.h"
#include "Vocabulary/LastUsageSnapshot.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// "/usage": what the last agent run of this conversation reported. Each front has its own conversation
// id, so the window, the terminal and each Telegram chat see their own last run.
class UsageFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;

    static QString usageText(const std::optional<LastUsageSnapshot>& snapshot);
    // The token lines; empty when the agent reported nothing usable.
    static QStringList usageLines(const std::optional<CodexTokenUsage>& usage);
};

} // namespace corvane
