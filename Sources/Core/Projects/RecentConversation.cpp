#include "Projects/RecentConversation.h"

#include "Projects/GraphemeIndex.h"
#include "Projects/ProjectMemoryStore.h"

#include <QRegularExpression>

namespace corvane::ProjectMemoryStore {

namespace {

const QString exchangeSeparator = QStringLiteral("\n\n---\n\n");
const QString assistantRole = QStringLiteral("Assistant");

// Rewrites the transcript inside one read-modify-write, so that a change another process made since
// our last look is built upon rather than overwritten. Only the transcript's records are read and
// written, so a prompt costs the same in a small memory and a large one.
MemoryResult<void>
rewriteTranscript(const QString& projectPath,
                  const std::function<std::optional<QStringList>(std::optional<QString>)>& edit) {
    const auto path = normalizePath(recentConversationPath);
    if (!path)
        return std::unexpected(path.error());
    Selection transcript;
    transcript.paths = {*path};
    return update(ProjectLocation::of(projectPath), transcript,
                  [&](Document& document) -> MemoryResult<void> {
                      const Record* current = currentRecordAtPath(document.records, *path, memoryNow());
                      std::optional<QString> old;
                      if (current)
                          old = current->displayText(false);
                      auto exchanges = edit(old);
                      if (!exchanges)
                          return {};
                      if (exchanges->size() > recentConversationExchangeLimit)
                          exchanges->resize(recentConversationExchangeLimit);
                      writeRecord(document, *path, exchanges->join(exchangeSeparator));
                      return {};
                  });
}

} // namespace

QString truncateRecentConversationText(const QString& text, int limit) {
    const GraphemeIndex characters(text);
    if (characters.count() <= limit)
        return text;
    const qsizetype kept = std::max(0, limit - 160);
    const qsizetype omitted = characters.count() - kept;
    return characters.left(kept) + QStringLiteral("\n\n...(truncated by Corvane: ") +
           QString::number(omitted) + QStringLiteral(" characters omitted)");
}

QString recentConversationExchange(const QString& prompt, const QDateTime& submittedAt) {
    return QStringLiteral("## ") + memoryDateText(submittedAt) + QStringLiteral("\n\nUser:\n") +
           truncateRecentConversationText(prompt, recentConversationPromptLimit) +
           QStringLiteral("\n\nAssistant:\n(no response recorded yet)");
}

QStringList splitRecentConversation(const QString& transcript) {
    QStringList exchanges;
    for (const QString& piece : transcript.split(exchangeSeparator)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            exchanges.append(trimmed);
    }
    return exchanges;
}

QString replaceRecentConversationSection(const QString& role, const QString& content,
                                         const QString& exchange) {
    const QString heading = QStringLiteral("\n\n") + role + QStringLiteral(":\n");
    const qsizetype start = exchange.indexOf(heading);
    if (start < 0)
        return exchange + heading + content;
    const qsizetype bodyStart = start + heading.size();
    static const QRegularExpression nextHeading(QStringLiteral("\n\n[A-Z][A-Za-z ]*(?: \\([^)]+\\))?:\n"));
    const auto match = nextHeading.match(exchange, bodyStart);
    const qsizetype bodyEnd = match.hasMatch() ? match.capturedStart() : exchange.size();
    return exchange.left(bodyStart) + content + exchange.mid(bodyEnd);
}

MemoryResult<void> recordRecentConversationPrompt(const QString& prompt, const QString& projectPath,
                                                  const QDateTime& submittedAt) {
    const QString trimmed = prompt.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QString exchange = recentConversationExchange(trimmed, submittedAt);
    return rewriteTranscript(projectPath, [&](std::optional<QString> old) -> std::optional<QStringList> {
        QStringList exchanges{exchange};
        if (old)
            exchanges += splitRecentConversation(*old);
        return exchanges;
    });
}

MemoryResult<void> recordRecentConversationResponse(const QString& role, const QString& text, int limit,
                                                    const QString& projectPath) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QString content = truncateRecentConversationText(trimmed, limit);
    return rewriteTranscript(projectPath, [&](std::optional<QString> old) -> std::optional<QStringList> {
        if (!old)
            return std::nullopt; // a reply never creates the transcript
        QStringList exchanges = splitRecentConversation(*old);
        if (exchanges.isEmpty())
            return std::nullopt;
        QString& newest = exchanges.first();
        if (role == assistantRole)
            newest = replaceRecentConversationSection(assistantRole, content, newest);
        else
            newest += QStringLiteral("\n\n") + role + QStringLiteral(":\n") + content;
        return exchanges;
    });
}

} // namespace corvane::ProjectMemoryStore
