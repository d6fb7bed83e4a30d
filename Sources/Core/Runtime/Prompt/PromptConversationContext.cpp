/*
 * Renders one request as a small Markdown snapshot and writes it to an app data file named after
 * its conversation, and finds the Telegram chat that goes with a conversation. The snapshot's text
 * and file name are built separately and meet only in the write, so both can be had without
 * touching the disk. PromptRunner resolves the chat before it sets up typing and the live message,
 * and writes the snapshot while it builds the agent's prompt.
 */
#include "Runtime/Prompt/PromptConversationContext.h"

#include "Platform/AppDataDirectory.h"
#include "Vocabulary/BridgeConfig.h"
#include "Vocabulary/Conversation.h"

#include <QStringList>

namespace corvane {

// Separators and dots are replaced too, so the result is a single path component: "a/b.c" gives
// "a_b_c". An empty id gives an empty component.
QString conversationFileComponent(const QString& conversationID) {
    QString component;
    component.reserve(conversationID.size());
    for (qsizetype index = 0; index < conversationID.size(); ++index) {
        const QChar unit = conversationID.at(index);
        // A character outside the basic plane is judged whole and kept or replaced whole, one "_" for one
        // character.
        if (unit.isHighSurrogate() && index + 1 < conversationID.size() &&
            conversationID.at(index + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(unit, conversationID.at(index + 1));
            if (QChar::isLetterOrNumber(code))
                component += conversationID.mid(index, 2);
            else
                component += QLatin1Char('_');
            // Steps over the low half as well; judged alone, it would add a second "_".
            ++index;
            continue;
        }
        // Half of a broken surrogate pair also ends up here and, being no letter or number,
        // becomes "_".
        const bool kept = unit.isLetterOrNumber() || unit == QLatin1Char('-') || unit == QLatin1Char('_');
        component += kept ? unit : QLatin1Char('_');
    }
    return component;
}

namespace {

QString keptEntry(const QString& text) {
    if (text.size() <= conversationContextEntryLimit)
        return text;
    // When unit 99,999 is the first half of a pair, its second half falls outside the cut, so
    // 99,999 units are kept instead of 100,000. The marker comes on top of the limit.
    qsizetype end = conversationContextEntryLimit;
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QStringLiteral("\n…");
}

} // namespace

QString conversationContextFileName(const QString& conversationID) {
    return QStringLiteral("bridge.context.%1.md").arg(conversationFileComponent(conversationID));
}

QString conversationContextText(const ConversationContextSnapshot& snapshot) {
    QStringList lines{
        QStringLiteral("# Bridge Conversation Context"),
        QString(),
        QStringLiteral("- Updated: ") + snapshot.updatedAt.toUTC().toString(Qt::ISODate),
        QStringLiteral("- Surface: ") + Conversation::fromID(snapshot.conversationID).frontName(),
        QStringLiteral("- Conversation ID: ") + snapshot.conversationID,
        QStringLiteral("- Provider: ") + displayName(snapshot.provider),
        QStringLiteral("- Project: ") + snapshot.projectName,
        QStringLiteral("- Project Path: ") + snapshot.projectPath,
        QStringLiteral("- Model: ") + (snapshot.model.isEmpty() ? QStringLiteral("Default") : snapshot.model),
    };
    // A reply of nothing but white space gets no section, while the prompt's section is written
    // even when empty.
    if (snapshot.replyContext && !snapshot.replyContext->trimmed().isEmpty())
        lines << QString() << QStringLiteral("## Reply Context") << QString()
              << keptEntry(snapshot.replyContext->trimmed());
    if (!snapshot.attachments.isEmpty()) {
        lines << QString() << QStringLiteral("## Attachments") << QString();
        for (const auto& attachment : snapshot.attachments)
            lines << QStringLiteral("- ") + attachment.displayName + QStringLiteral(" (`") +
                         attachment.promptPath + QStringLiteral("`)");
    }
    lines << QString() << QStringLiteral("## Prompt") << QString() << QStringLiteral("```text")
          << keptEntry(snapshot.prompt.trimmed()) << QStringLiteral("```");
    return lines.join(QLatin1Char('\n')).trimmed() + QLatin1Char('\n');
}

void writeConversationContext(const ConversationContextSnapshot& snapshot) {
    writeAppDataTextFile(conversationContextText(snapshot),
                         conversationContextFileName(snapshot.conversationID));
}

std::optional<QString> telegramChatIDForConversation(const Conversation& conversation,
                                                     const BridgeConfig& config) {
    if (conversation.isTelegram())
        return conversation.chatID();
    // Without this chat, PromptRunner shows neither typing nor a live message for the run.
    if (config.hasBotToken() && config.hasChatID())
        return config.chatID.trimmed();
    return std::nullopt;
}

} // namespace corvane
