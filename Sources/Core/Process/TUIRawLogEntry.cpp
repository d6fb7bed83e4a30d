/*
 * Turns capture log entries into JSON objects and back. Each enum has one table of texts that
 * serves both directions, so what is written and what is parsed cannot drift apart. Unset optional
 * fields are left out of the object rather than written as null. Reading is strict about the
 * required fields and refuses the whole entry if one is missing or malformed, while several
 * optional fields simply stay unset.
 */
#include "Process/TUIRawLogEntry.h"

#include "Platform/EnumTexts.h"

#include <QJsonArray>

namespace corvane {

namespace {

// These texts are the serialised form: after a change to one, entries that hold the old text are
// no longer accepted by fromJson.
constexpr EnumTexts<TUIRawRunKind, 3> kRunKindTexts{{{
    {TUIRawRunKind::aiCLI, "ai-cli"},
    {TUIRawRunKind::script, "script"},
    {TUIRawRunKind::shell, "shell"},
}}};

constexpr EnumTexts<TUIRawLogStream, 4> kStreamTexts{{{
    {TUIRawLogStream::pty, "pty"},
    {TUIRawLogStream::stdout, "stdout"},
    {TUIRawLogStream::stderr, "stderr"},
    {TUIRawLogStream::screen, "screen"},
}}};

constexpr EnumTexts<TUIRawLogEventKind, 4> kEventTexts{{{
    {TUIRawLogEventKind::sessionStart, "session.start"},
    {TUIRawLogEventKind::streamChunk, "stream.chunk"},
    {TUIRawLogEventKind::screenSnapshot, "screen.snapshot"},
    {TUIRawLogEventKind::sessionEnd, "session.end"},
}}};

// A missing key, a null and a value of another type all give nothing; an empty string is still a
// value.
std::optional<QString> optionalString(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<int> optionalInt(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // JSON numbers are doubles, so a whole number is recognised by converting to int and back:
    // 80.0 survives as 80, while 80.5 becomes 80, differs and gives nothing instead of being cut
    // short.
    if (number != static_cast<double>(static_cast<int>(number)))
        return std::nullopt;
    return static_cast<int>(number);
}

} // namespace

QString toString(TUIRawRunKind kind) {
    return kRunKindTexts.text(kind);
}
std::optional<TUIRawRunKind> parseTUIRawRunKind(const QString& raw) {
    return kRunKindTexts.parse(raw);
}
QString toString(TUIRawLogStream stream) {
    return kStreamTexts.text(stream);
}
std::optional<TUIRawLogStream> parseTUIRawLogStream(const QString& raw) {
    return kStreamTexts.parse(raw);
}
QString toString(TUIRawLogEventKind kind) {
    return kEventTexts.text(kind);
}
std::optional<TUIRawLogEventKind> parseTUIRawLogEventKind(const QString& raw) {
    return kEventTexts.parse(raw);
}

QJsonObject TUITerminalGeometry::toJson() const {
    return QJsonObject{
        {QStringLiteral("columns"), columns}, {QStringLiteral("rows"), rows}, {QStringLiteral("term"), term}};
}

std::optional<TUITerminalGeometry> TUITerminalGeometry::fromJson(const QJsonObject& object) {
    const auto columns = optionalInt(object, "columns");
    const auto rows = optionalInt(object, "rows");
    const auto term = optionalString(object, "term");
    // There is no partial geometry: one missing or mistyped member refuses it all, and with it the
    // entry that holds it.
    if (!columns || !rows || !term)
        return std::nullopt;
    return TUITerminalGeometry{*columns, *rows, *term};
}

QJsonObject TUIRawLogEntry::toJson() const {
    // These members are written for every entry, and fromJson requires each of them.
    QJsonObject object{
        {QStringLiteral("timestamp"), timestamp},
        {QStringLiteral("sessionID"), sessionID},
        {QStringLiteral("event"), toString(event)},
        {QStringLiteral("runKind"), toString(runKind)},
        {QStringLiteral("command"), QJsonArray::fromStringList(command)},
        {QStringLiteral("sequence"), sequence},
        {QStringLiteral("terminal"), terminal.toJson()},
    };
    // From here on a key is present only when its field is set, so a reader can tell an unset
    // working directory from an empty one.
    if (provider)
        object.insert(QStringLiteral("provider"), toString(*provider));
    if (cwd)
        object.insert(QStringLiteral("cwd"), *cwd);
    if (stream)
        object.insert(QStringLiteral("stream"), toString(*stream));
    if (raw)
        object.insert(QStringLiteral("raw"), *raw);
    if (normalized)
        object.insert(QStringLiteral("normalized"), *normalized);
    // The test is on the optional and not on the number, so an exit code of 0 is written.
    if (exitCode)
        object.insert(QStringLiteral("exitCode"), *exitCode);
    if (note)
        object.insert(QStringLiteral("note"), *note);
    return object;
}

std::optional<TUIRawLogEntry> TUIRawLogEntry::fromJson(const QJsonObject& object) {
    TUIRawLogEntry entry;
    const auto timestamp = optionalString(object, "timestamp");
    const auto sessionID = optionalString(object, "sessionID");
    // A missing text becomes an empty one, which matches no entry in the table, so absent and
    // unknown values are refused by the same check below.
    const auto event = parseTUIRawLogEventKind(optionalString(object, "event").value_or(QString()));
    const auto runKind = parseTUIRawRunKind(optionalString(object, "runKind").value_or(QString()));
    const auto sequence = optionalInt(object, "sequence");
    const QJsonValue command = object.value(QStringLiteral("command"));
    // A missing or mistyped terminal turns into an empty object here, which the geometry's own
    // parser then refuses.
    const auto terminal = TUITerminalGeometry::fromJson(object.value(QStringLiteral("terminal")).toObject());
    if (!timestamp || !sessionID || !event || !runKind || !sequence || !command.isArray() || !terminal)
        return std::nullopt;
    entry.timestamp = *timestamp;
    entry.sessionID = *sessionID;
    entry.event = *event;
    entry.runKind = *runKind;
    entry.sequence = *sequence;
    entry.terminal = *terminal;
    for (const QJsonValue& part : command.toArray()) {
        // One part that is not a string refuses the entry, since skipping it would shift the
        // arguments after it. An empty command list is accepted.
        if (!part.isString())
            return std::nullopt;
        entry.command.append(part.toString());
    }
    // An absent provider, or one that is not a string, leaves the field unset. A text that is
    // present but unknown refuses the entry, so it cannot pass for a run without a provider.
    if (const auto provider = optionalString(object, "provider")) {
        entry.provider = parseAgentProvider(*provider);
        if (!entry.provider)
            return std::nullopt;
    }
    // The same rule as for the provider: unset is allowed, an unknown name is not.
    if (const auto stream = optionalString(object, "stream")) {
        entry.stream = parseTUIRawLogStream(*stream);
        if (!entry.stream)
            return std::nullopt;
    }
    // The remaining fields are lenient: a value of the wrong type reads as unset and the entry is
    // kept. An exit code of 1.5, for example, is dropped.
    entry.cwd = optionalString(object, "cwd");
    entry.raw = optionalString(object, "raw");
    entry.normalized = optionalString(object, "normalized");
    entry.exitCode = optionalInt(object, "exitCode");
    entry.note = optionalString(object, "note");
    return entry;
}

} // namespace corvane
