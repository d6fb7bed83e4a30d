#pragma once

#include "Commands/BridgeFeature.h"

#include <QString>

namespace corvane {

// "/md_preview": a fixed Markdown sample that shows how a conversation view renders headings, code,
// quotes, lists, diffs, diagrams and tables. The same bytes on every surface.
class MarkdownPreviewFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;

    static const QString& sampleText();
};

} // namespace corvane
