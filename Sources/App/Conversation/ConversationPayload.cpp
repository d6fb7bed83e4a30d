/*
 * Turns a conversation snapshot into the JSON text that the page takes, and builds the script
 * calls that hand it over. makePayloadJSON collects each list as pieces of finished JSON, with
 * makeWebEntry writing one row at a time, and joins them through JsonObjectWriter, which copies
 * nested JSON in as it is. A number that is not finite is thrown out of the innermost writer as
 * UnwritableValue and caught only in makePayloadJSON, which then returns fallbackJSON;
 * makeWebEntry called on its own lets it through. Image previews are read from disk while the JSON
 * is built and kept in one cache for the whole process. Nothing here locks that cache or its read
 * counter, so calls must not overlap on different threads.
 */
#include "Conversation/ConversationPayload.h"

#include "Conversation/ConversationTextLimit.h"

#include "Localization/AppWebLabels.h"
#include "Localization/BridgeLocalizedTextResolve.h"
#include "Localization/LocalizedText.h"
#include "Platform/JsonStringText.h"
#include "Vocabulary/AttachmentFileTypes.h"
#include "Vocabulary/BridgeSlashCommand.h"
#include "Vocabulary/WorkProfile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <cmath>

namespace corvane::ConversationPayload {

namespace {

using Kind = BridgeSurfaceEvent::Kind;
using Origin = BridgeSurfaceEvent::Origin;

// A number JSON cannot hold ends the whole payload: the page then gets its initial state.
struct UnwritableValue {};

// An object written member by member in the order given.
class JsonObjectWriter {
public:
    // Both arguments are copied in unescaped, so the key must be plain text and the value finished
    // JSON. The first member also opens the object, while the closing brace waits for finish:
    // raw("a", "1").raw("b", "2") holds {"a":1,"b":2 until then.
    JsonObjectWriter& raw(const char* key, const QByteArray& json) {
        m_json += m_json.isEmpty() ? "{\"" : ",\"";
        m_json += key;
        m_json += "\":";
        m_json += json;
        return *this;
    }
    JsonObjectWriter& string(const char* key, const QString& value);
    // An absent value leaves the member out altogether; a present but empty string is still
    // written.
    JsonObjectWriter& string(const char* key, const std::optional<QString>& value) {
        return value ? string(key, *value) : *this;
    }
    JsonObjectWriter& boolean(const char* key, bool value) { return raw(key, value ? "true" : "false"); }
    JsonObjectWriter& integer(const char* key, qint64 value) { return raw(key, QByteArray::number(value)); }
    JsonObjectWriter& number(const char* key, const std::optional<double>& value);

    // Adds the brace to a copy, so the writer itself stays open. Without members nothing has
    // opened the object yet, hence the separate {} case.
    QByteArray finish() const { return m_json.isEmpty() ? QByteArray("{}") : m_json + '}'; }

private:
    // The object so far, without its closing brace; empty means no member has been written.
    QByteArray m_json;
};

// The result is a whole JSON value, ready to stand as an array item, a member or a script
// argument. The view passed on points into utf8, which therefore has to be a named local that
// outlives the call.
QByteArray jsonString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    appendJsonString(out, std::string_view(utf8.constData(), std::size_t(utf8.size())));
    return out;
}

JsonObjectWriter& JsonObjectWriter::string(const char* key, const QString& value) {
    return raw(key, jsonString(value));
}

JsonObjectWriter& JsonObjectWriter::number(const char* key, const std::optional<double>& value) {
    if (!value)
        return *this;
    // JSON has no notation for NaN or infinity. Throwing gives up the whole payload, not just this
    // member.
    if (!std::isfinite(*value))
        throw UnwritableValue{};
    // Writes the fewest digits that read back as the same double, so 0.1 stays 0.1.
    return raw(key, QByteArray::number(*value, 'g', QLocale::FloatingPointShortest));
}

// Items must already be JSON, as they are joined without escaping; an empty list gives [].
QByteArray jsonArray(const QList<QByteArray>& items) {
    QByteArray out("[");
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ',';
        out += items[i];
    }
    out += ']';
    return out;
}

// Only the time of day, in the local time zone and the default locale's short form. The date is
// lost here, so the page cannot tell two days apart by it.
QString shortTime(const QDateTime& moment) {
    return QLocale().toString(moment.toLocalTime().time(), QLocale::ShortFormat);
}

// The switch has no default, so a compiler can warn when a new kind is not placed. The return
// after it serves values outside the enumeration.
QString cssClass(Kind kind) {
    switch (kind) {
    case Kind::command:
    case Kind::promptSubmitted:
    case Kind::slashCommandSubmitted:
        return QStringLiteral("command");
    case Kind::workInfo:
    case Kind::usageSummary:
    case Kind::userActionRequired:
    case Kind::error:
    case Kind::usageLimit:
        return QStringLiteral("system");
    case Kind::statusUpdate:
        return QStringLiteral("status");
    case Kind::assistantMessage:
    case Kind::finalResponse:
    case Kind::streamingResponse:
    case Kind::generic:
        return QStringLiteral("response");
    }
    return QStringLiteral("response");
}

// The same three kinds that cssClass styles as "command". makeWebEntry sends both results, so a
// kind added to one list belongs in the other too.
bool isCommandKind(Kind kind) {
    return kind == Kind::command || kind == Kind::promptSubmitted || kind == Kind::slashCommandSubmitted;
}

// A provider's row counts whatever its kind, even an error; an app's row counts only when it
// carries an answer.
bool isAgentReply(const BridgeConversationEntry& entry) {
    if (entry.origin == Origin::provider)
        return true;
    return entry.origin == Origin::app &&
           (entry.kind == Kind::assistantMessage || entry.kind == Kind::finalResponse ||
            entry.kind == Kind::streamingResponse);
}

QString originSender(Origin origin) {
    switch (origin) {
    case Origin::app:
        return QStringLiteral("App");
    case Origin::telegram:
        return QStringLiteral("Telegram");
    case Origin::discord:
        return QStringLiteral("Discord");
    case Origin::automation:
        return QStringLiteral("Automation");
    case Origin::script:
        return QStringLiteral("Script");
    case Origin::provider:
        return QStringLiteral("Provider");
    }
    return {};
}

// toLocalFile gives an empty string for a URL without the file scheme, so such a URL falls back to
// its path: QUrl("/tmp/a.png") still yields /tmp/a.png.
QString localPath(const QUrl& url) {
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

// Serves both the attachments of a row and those still pending. Asking for the preview may read
// the file, and without one the member is left out.
QByteArray webAttachment(const QString& fileName, const QUrl& url, PendingAttachmentKind kind,
                         const std::optional<QString>& mimeType) {
    return JsonObjectWriter()
        .string("fileName", fileName)
        .string("filePath", localPath(url))
        .string("fileURL", url.toString(QUrl::FullyEncoded))
        .string("kind", toString(kind))
        .string("previewDataURL", attachmentPreviewDataURL(url, kind, mimeType))
        .finish();
}

// The totals stand beside the single revisions; without revisions the array is still written, as
// [].
QByteArray webFileChange(const BridgeFileChangeSummary& change) {
    QList<QByteArray> revisions;
    for (const auto& revision : change.revisions)
        revisions.append(JsonObjectWriter()
                             .integer("additions", revision.additions)
                             .integer("deletions", revision.deletions)
                             .string("diff", revision.diff)
                             .string("createdAt", shortTime(revision.createdAt))
                             .finish());
    return JsonObjectWriter()
        .string("path", change.path)
        .string("displayPath", change.displayPath)
        .integer("additions", change.additions)
        .integer("deletions", change.deletions)
        .string("diff", change.diff)
        .raw("revisions", jsonArray(revisions))
        .finish();
}

// The two confidences are the only numbers in the payload that can raise UnwritableValue: one NaN
// in one row's trace replaces the whole payload with fallbackJSON.
QByteArray webProviderTrace(const ProviderProgressSurfaceTrace& trace) {
    return JsonObjectWriter()
        .string("traceID", trace.traceID)
        .string("inputSource", trace.inputSource)
        .string("observationSource", trace.observationSource)
        .string("originalKind", trace.originalKind)
        .string("resolvedKind", trace.resolvedKind)
        .string("mlFamily", trace.mlFamily)
        .number("mlConfidence", trace.mlConfidence)
        .string("mlModelName", trace.mlModelName)
        .string("mlUnavailableReason", trace.mlUnavailableReason)
        .string("outputPredictionCategory", trace.outputPredictionCategory)
        .number("outputPredictionConfidence", trace.outputPredictionConfidence)
        .string("outputPredictionModelName", trace.outputPredictionModelName)
        .string("outputPredictionUnavailableReason", trace.outputPredictionUnavailableReason)
        .finish();
}

// Image previews by path, valid while the file keeps its size and modification time.
struct CachedPreview {
    // Size and modification time as they were just before the file was read; both must match for a
    // hit.
    qint64 size = 0;
    QDateTime modified;
    // Without the data URL's prefix, because the MIME type may differ from call to call for the
    // same path.
    QByteArray base64;
};
// Bounds the memory held: a file at the limit of 8,000,000 bytes takes 10,666,668 characters in
// base64, so 64 of them come to about 683 MB at the very most.
constexpr qsizetype previewCacheCapacity = 64;
QHash<QString, CachedPreview>& previewCache() {
    static QHash<QString, CachedPreview> cache;
    return cache;
}
// Counts files opened for a preview, not cache hits; it is never reset, so a caller compares two
// readings.
qint64 previewReads = 0;

} // namespace

// Ready-made text, so the failure path does not go through the writer that has just thrown.
const QString fallbackJSON =
    QStringLiteral(R"({"entries":[],"pendingAttachments":[],"commands":[],"labels":{},"isWorking":false,)"
                   R"("allowsInputWhileWorking":false,"activityState":"idle","inputModeLabel":null,)"
                   R"("scriptInputTargets":[],"transientNotifications":[],"standingNotices":[]})");

// The cheap checks come first: kind, then file type and size from the directory entry, then the
// cache. The contents are read only when all of these leave the question open.
std::optional<QString> attachmentPreviewDataURL(const QUrl& fileURL, PendingAttachmentKind kind,
                                                const std::optional<QString>& mimeType) {
    if (kind != PendingAttachmentKind::image)
        return std::nullopt;
    const QString path = localPath(fileURL);
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    const qint64 size = info.size();
    // A file of exactly 8,000,000 bytes still gets a preview.
    if (size > previewByteLimit)
        return std::nullopt;
    const QDateTime modified = info.lastModified();
    // The caller's type wins, then the one derived from the path, then image/png.
    const QString type = mimeType.value_or(mimeTypeForFileURL(path).value_or(QStringLiteral("image/png")));
    const QString prefix = QStringLiteral("data:") + type + QStringLiteral(";base64,");

    auto& cache = previewCache();
    // An outdated entry is not removed here; the insert below replaces it once the file has been
    // read again.
    if (const auto found = cache.constFind(path);
        found != cache.cend() && found->size == size && found->modified == modified)
        return prefix + QString::fromLatin1(found->base64);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    ++previewReads;
    QByteArray bytes;
    // Mapping is tried first; when it gives nothing, the file is read the ordinary way.
    if (uchar* mapped = file.map(0, file.size()); mapped && file.size() > 0) {
        // This constructor copies the bytes, which must happen before unmap takes the memory away.
        bytes = QByteArray(reinterpret_cast<const char*>(mapped), file.size());
        file.unmap(mapped);
    } else {
        bytes = file.readAll();
        // readAll returns whatever it got, so only the error state tells a broken read from a
        // short file.
        if (file.error() != QFileDevice::NoError)
            return std::nullopt;
    }
    // A file that grew past the limit since its size was read is refused as well.
    if (bytes.size() > previewByteLimit)
        return std::nullopt;
    // A full cache is emptied whole instead of dropping its oldest entry, also when the path to be
    // stored was already in it.
    if (cache.size() >= previewCacheCapacity)
        cache.clear();
    const QByteArray base64 = bytes.toBase64();
    // Stored with the size and time taken before the read: if the file changed meanwhile, the next
    // call sees other values and reads it again.
    cache.insert(path, {size, modified, base64});
    return prefix + QString::fromLatin1(base64);
}

qint64 previewFileReads() {
    return previewReads;
}

QList<CommandSuggestion> commandSuggestions() {
    QList<CommandSuggestion> suggestions;
    for (const BridgeSlashCommand command : suggestionCommands()) {
        // The token, slash included, doubles as the title.
        const QString token = QLatin1Char('/') + rawValue(command);
        suggestions.append({token, token, sidebarSubtitle(command)});
    }
    return suggestions;
}

QByteArray makeWebEntry(const BridgeConversationEntry& entry, const QString& activeProfileTitle,
                        const QString& activeProviderTitle) {
    QString sender;
    // The origin is the badge unless the row is an agent's reply, which shows a work profile
    // instead.
    QString badge = toString(entry.origin);
    // Tested before isCommandKind, so a command row that came from the provider bears the agent's
    // name and not "You".
    if (isAgentReply(entry)) {
        // The agent that answered, when the row knows it: a row kept from before rows knew it takes the
        // agent selected now.
        sender = entry.agentName && !entry.agentName->isEmpty() ? *entry.agentName : activeProviderTitle;
        if (entry.workProfileID) {
            // The key is built from the id of the profile that withID returns, not from the id
            // kept in the row.
            const QString key = QStringLiteral("profile.") + WorkProfile::withID(entry.workProfileID).id +
                                QStringLiteral(".title");
            badge = localizedText(key);
        } else {
            badge = activeProfileTitle;
        }
    } else {
        // What was asked shows as "You" from wherever it was sent; the badge still tells the
        // origin.
        sender = isCommandKind(entry.kind) ? QStringLiteral("You") : originSender(entry.origin);
    }

    QList<QByteArray> rows;
    QList<QByteArray> attachments;
    bool expired = false;
    if (entry.surface) {
        if (entry.surface->keyboard)
            for (const auto& row : entry.surface->keyboard->rows) {
                // One array per keyboard row, so "buttons" reaches the page as an array of arrays
                // and keeps the layout.
                QList<QByteArray> buttons;
                for (const auto& button : row) {
                    JsonObjectWriter written;
                    written.string("title", button.title)
                        .string("actionID", button.actionID)
                        .string("role", toString(button.role));
                    if (const auto spoken = resolve(button.spokenTitle))
                        written.string("name", *spoken);
                    // A button kept from before a restart: what it acted on went with that run.
                    if (button.actionID.isEmpty()) {
                        written.boolean("expired", true);
                        // Remembered for the whole entry, so that a single note is written below
                        // however many buttons have expired.
                        expired = true;
                    }
                    buttons.append(written.finish());
                }
                rows.append(jsonArray(buttons));
            }
        for (const auto& attachment : entry.surface->attachments) {
            // Kind and MIME type are both worked out from the path, whereas a pending attachment
            // brings its own.
            const QString path = localPath(attachment.fileURL);
            attachments.append(webAttachment(attachment.fileName, attachment.fileURL,
                                             isImageFileExtension(path), mimeTypeForFileURL(path)));
        }
    }

    JsonObjectWriter writer;
    // QUuid writes lower-case digits; ids go out in upper case and without braces, the same form
    // as for the input targets and notices.
    writer.string("id", entry.id.toString(QUuid::WithoutBraces).toUpper())
        .string("cssClass", cssClass(entry.kind))
        .boolean("isCommand", isCommandKind(entry.kind))
        .string("origin", toString(entry.origin))
        .string("badge", badge)
        .string("kind", toString(entry.kind))
        .string("sender", sender)
        .string("text", entry.text)
        .string("replyContext", entry.replyContext)
        .string("time", shortTime(entry.createdAt))
        .raw("buttons", jsonArray(rows))
        .raw("attachments", jsonArray(attachments));
    if (expired)
        writer.string("buttonsNote", localizedText(QStringLiteral("conversation.buttons.expired")));
    if (entry.fileChange)
        writer.raw("fileChange", webFileChange(*entry.fileChange));
    if (entry.providerTrace)
        writer.raw("providerTrace", webProviderTrace(*entry.providerTrace));
    // Taken from the entry itself, so they can be present without a trace; each is left out when
    // it has no value.
    writer.string("providerTraceID", entry.providerTraceID).string("mlFamily", entry.mlFamily);
    if (entry.trainingFamily)
        writer.string("trainingFamily", toString(*entry.trainingFamily));
    if (entry.outputCategory)
        writer.string("outputCategory", toString(*entry.outputCategory));
    return writer.finish();
}

QString makePayloadJSON(const BridgeWebViewBridge::Snapshot& snapshot) {
    // The try spans the building of every piece, since the exception can rise from any row.
    try {
        QList<QByteArray> entries;
        entries.reserve(snapshot.entries.size());
        for (const auto& entry : snapshot.entries)
            entries.append(makeWebEntry(entry, snapshot.activeProfileTitle, snapshot.activeProviderTitle));
        QList<QByteArray> pending;
        for (const auto& attachment : snapshot.pendingAttachments)
            pending.append(webAttachment(attachment.displayName, attachment.sourceURL, attachment.kind,
                                         attachment.mimeType));
        QList<QByteArray> commands;
        for (const auto& suggestion : commandSuggestions())
            commands.append(JsonObjectWriter()
                                .string("token", suggestion.token)
                                .string("title", suggestion.title)
                                .string("subtitle", suggestion.subtitle)
                                .finish());
        QList<QByteArray> targets;
        for (const auto& target : snapshot.scriptInputTargets)
            targets.append(JsonObjectWriter()
                               .string("id", target.id.toString(QUuid::WithoutBraces).toUpper())
                               .string("title", target.title)
                               .string("prompt", target.prompt)
                               .finish());
        QList<QByteArray> notices;
        for (const auto& notice : snapshot.transientNotifications)
            notices.append(JsonObjectWriter()
                               .string("id", notice.id.toString(QUuid::WithoutBraces).toUpper())
                               .string("kind", toString(notice.kind))
                               .string("text", notice.text)
                               .string("time", shortTime(notice.createdAt))
                               .finish());
        // Plain strings, unlike the transient notices, which are objects with id, kind and time.
        QList<QByteArray> standing;
        for (const QString& text : snapshot.standingNotices)
            standing.append(jsonString(text));
        // The members appear in the order of these calls. Lists and labels go in through raw
        // because they are JSON already; string would quote them as text.
        const QByteArray json = JsonObjectWriter()
                                    .raw("entries", jsonArray(entries))
                                    .raw("pendingAttachments", jsonArray(pending))
                                    .raw("commands", jsonArray(commands))
                                    .raw("labels", AppWebLabels::localized().toJson())
                                    .boolean("isWorking", snapshot.isWorking)
                                    .boolean("allowsInputWhileWorking", snapshot.allowsInputWhileWorking)
                                    .string("activityState", toString(snapshot.activityState))
                                    .string("inputModeLabel", snapshot.inputModeLabel)
                                    .raw("scriptInputTargets", jsonArray(targets))
                                    .raw("transientNotifications", jsonArray(notices))
                                    .raw("standingNotices", jsonArray(standing))
                                    .integer("messageTextLimit", ConversationTextLimit::messageTextLimit)
                                    .finish();
        return QString::fromUtf8(json);
    } catch (const UnwritableValue&) {
        // Nothing of the snapshot survives here, not even the rows that could be written.
        return fallbackJSON;
    }
}

// The payload is pasted in unquoted and read by the page as an object literal, so it has to be
// complete JSON.
QString bridgeUpdateCall(const QString& payloadJSON) {
    return QStringLiteral("window.bridgeUpdate(") + payloadJSON + QStringLiteral(");");
}

QString bridgeSetViewScaleCall(double scale) {
    // 1.25 stays "1.25" and 2 becomes "2.0" below. A text with an exponent, such as "1e-07", gets
    // no suffix, since "1e-07.0" is not a number in script.
    QString text = QString::number(scale, 'g', QLocale::FloatingPointShortest);
    // A whole number keeps its decimal point, as a double is usually written: 1.0, not 1.
    if (std::isfinite(scale) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return QStringLiteral("window.bridgeSetViewScale(") + text + QStringLiteral(");");
}

// No value is sent as null, while an empty string goes out as a quoted empty one. Escaping through
// jsonString keeps a quote or backslash in the value from ending the script's string early.
QString bridgeSetBackgroundCall(const std::optional<QString>& value) {
    return QStringLiteral("window.bridgeSetBackground(") +
           (value ? QString::fromUtf8(jsonString(*value)) : QStringLiteral("null")) + QStringLiteral(");");
}

} // namespace corvane::ConversationPayload
