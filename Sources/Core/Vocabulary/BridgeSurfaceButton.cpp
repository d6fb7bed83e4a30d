/*
 * Maps button roles to and from their texts through one table and builds a button's identity from
 * its role text.
 */
#include "Vocabulary/BridgeSurfaceButton.h"

#include "Platform/EnumTexts.h"

namespace corvane {

namespace {
constexpr EnumTexts<BridgeSurfaceButton::Role, 3> roleTexts{{{
    {BridgeSurfaceButton::Role::regular, "regular"},
    {BridgeSurfaceButton::Role::cancel, "cancel"},
    {BridgeSurfaceButton::Role::destructive, "destructive"},
}}};
} // namespace

QString toString(BridgeSurfaceButton::Role role) {
    return roleTexts.text(role);
}
std::optional<BridgeSurfaceButton::Role> parseBridgeSurfaceButtonRole(const QString& raw) {
    return roleTexts.parse(raw);
}

// Buttons that differ only in localised or spoken title share an identity, although equality tells
// them apart.
QString BridgeSurfaceButton::identity() const {
    return toString(role) + QLatin1Char(':') + actionID + QLatin1Char(':') + title;
}

} // namespace corvane
