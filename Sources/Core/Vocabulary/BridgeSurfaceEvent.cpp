/*
 * Translates event origins and kinds to and from text, using one constant table for each so that
 * both directions share the same spelling.
 */
#include "Vocabulary/BridgeSurfaceEvent.h"

#include "Platform/EnumTexts.h"

namespace corvane {

namespace {
using Origin = BridgeSurfaceEvent::Origin;
using Kind = BridgeSurfaceEvent::Kind;

// The 6 is the number of rows, one for each enumerator; a new origin needs both a row and a higher
// count.
constexpr EnumTexts<Origin, 6> originTexts{{{
    {Origin::app, "app"},
    {Origin::telegram, "telegram"},
    {Origin::discord, "discord"},
    {Origin::automation, "automation"},
    {Origin::script, "script"},
    {Origin::provider, "provider"},
}}};
// The same holds for the 13 kinds. Changing a spelling here changes what is written and what is
// recognised together, so text written earlier would no longer match.
constexpr EnumTexts<Kind, 13> kindTexts{{{
    {Kind::command, "command"},
    {Kind::promptSubmitted, "promptSubmitted"},
    {Kind::slashCommandSubmitted, "slashCommandSubmitted"},
    {Kind::assistantMessage, "assistantMessage"},
    {Kind::finalResponse, "finalResponse"},
    {Kind::streamingResponse, "streamingResponse"},
    {Kind::workInfo, "workInfo"},
    {Kind::statusUpdate, "statusUpdate"},
    {Kind::usageSummary, "usageSummary"},
    {Kind::userActionRequired, "userActionRequired"},
    {Kind::error, "error"},
    {Kind::usageLimit, "usageLimit"},
    {Kind::generic, "generic"},
}}};
} // namespace

QString toString(BridgeSurfaceEvent::Origin origin) {
    return originTexts.text(origin);
}
std::optional<BridgeSurfaceEvent::Origin> parseBridgeSurfaceEventOrigin(const QString& raw) {
    return originTexts.parse(raw);
}
QString toString(BridgeSurfaceEvent::Kind kind) {
    return kindTexts.text(kind);
}
std::optional<BridgeSurfaceEvent::Kind> parseBridgeSurfaceEventKind(const QString& raw) {
    return kindTexts.parse(raw);
}

} // namespace corvane
