#include "Runtime/Base/BridgeLog.h"

#include "Platform/EnumTexts.h"

#include <QLoggingCategory>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcBridge, "bridge")

} // namespace

constexpr EnumTexts<BridgeLogEntry::Kind, 4> kindTexts{{{
    {BridgeLogEntry::Kind::system, "system"},
    {BridgeLogEntry::Kind::inbound, "inbound"},
    {BridgeLogEntry::Kind::outbound, "outbound"},
    {BridgeLogEntry::Kind::error, "error"},
}}};

QString toString(BridgeLogEntry::Kind kind) {
    return kindTexts.text(kind);
}

std::optional<BridgeLogEntry::Kind> parseBridgeLogEntryKind(const QString& raw) {
    return kindTexts.parse(raw);
}

void BridgeLog::append(BridgeLogEntry::Kind kind, const QString& text) {
    BridgeLogEntry entry{QUuid::createUuid(), kind, QDateTime::currentDateTime(), redacted(text)};
    if (kind == BridgeLogEntry::Kind::error)
        qCWarning(lcBridge).noquote() << entry.text;
    else
        qCInfo(lcBridge).noquote() << toString(kind) << entry.text;
    m_entries.append(entry);
    if (m_entries.size() > capacity)
        m_entries.remove(0, m_entries.size() - capacity);
    emit appended(entry);
}

void BridgeLog::clear() {
    m_entries.clear();
    emit cleared();
}

} // namespace corvane
