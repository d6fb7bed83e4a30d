#pragma once

#include <QString>
#include <optional>

namespace corvane {

// The one rule for "no other user can swap this folder or what is in it": the folder and every folder
// above it belong to this user or to root and no one else may write them. A folder above that others may
// write counts only where it is sticky and the entry below it is this user's own, which only its owner
// (or root) may then rename. A link on the way is followed and its target judged by the same rule from
// the root down; the folder itself must be this user's. Why it is not private (with the folder that
// fails), or nothing when it is.
std::optional<QString> folderPrivacyRefusal(const QString& path);

} // namespace corvane
