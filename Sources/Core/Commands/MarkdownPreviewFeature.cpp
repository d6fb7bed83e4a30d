/*
 * Answers the preview command with a fixed Markdown document. It reads nothing from the context
 * and asks for no side effects, so a pending input of the chat stays as it was.
 */
#include "Commands/MarkdownPreviewFeature.h"

#include "Commands/FeatureOutputs.h"

#include <QStringList>

namespace corvane {

bool MarkdownPreviewFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::MdPreview>(command.value);
}

QCoro::Task<CommandResult> MarkdownPreviewFeature::handle(TelegramBridgeCommand command,
                                                          const CommandContext&) {
    if (!canHandle(command))
        co_return std::optional<BridgeCommandOutput>();
    // Goes out as a new message, with no toast.
    co_return commandOutput(plainMessage(sampleText()), {}, std::nullopt,
                            BridgeCommandOutput::Presentation::append);
}

// The text is a function-local static, built on the first call and kept until the program ends, so
// the returned reference stays valid for callers.
const QString& MarkdownPreviewFeature::sampleText() {
    // One element is one line, and an empty QString makes the blank line that separates two
    // blocks. Code fences have to stay in pairs, since an unclosed one would turn the rest of the
    // sample into code. Diff lines need their plus or minus in the first column, so the unchanged
    // ones start with a space. The join puts no newline after the last line.
    static const QString text =
        QStringList{
            QStringLiteral("# Markdown Preview"),
            QString(),
            QStringLiteral("Inline code: `BridgeWebView`, `BridgeRuntimeModel`"),
            QString(),
            QStringLiteral("> Blockquote preview"),
            QStringLiteral("> with a second line"),
            QString(),
            QStringLiteral("- bullet one"),
            QStringLiteral("- bullet two"),
            QStringLiteral("- bullet three"),
            QString(),
            QStringLiteral("## C++"),
            QString(),
            QStringLiteral("```cpp"),
            QStringLiteral("struct Example {"),
            QStringLiteral("    std::string title;"),
            QStringLiteral("    int count;"),
            QStringLiteral("};"),
            QString(),
            QStringLiteral("std::string greet(const std::string& name) {"),
            QStringLiteral("    return \"Hello, \" + name;"),
            QStringLiteral("}"),
            QStringLiteral("```"),
            QString(),
            QStringLiteral("## Diff"),
            QString(),
            QStringLiteral("```diff"),
            QStringLiteral("  120 func render() {"),
            QStringLiteral("- 121     return oldValue"),
            QStringLiteral("+ 121     return newValue"),
            QStringLiteral("  122 }"),
            QStringLiteral("```"),
            QString(),
            QStringLiteral("## Mermaid"),
            QString(),
            QStringLiteral("```mermaid"),
            QStringLiteral("flowchart TD"),
            QStringLiteral("    A[Input] --> B[Bridge Core]"),
            QStringLiteral("    B --> C[App WebView]"),
            QStringLiteral("    B --> D[Telegram]"),
            QStringLiteral("```"),
            QString(),
            QStringLiteral("## Table"),
            QString(),
            QStringLiteral("| Name | Status |"),
            QStringLiteral("| --- | --- |"),
            QStringLiteral("| Heading | Check |"),
            QStringLiteral("| Code block | Check |"),
            QStringLiteral("| Mermaid | Check |"),
        }
            .join(QLatin1Char('\n'));
    return text;
}

} // namespace corvane
