#pragma once

#include <QString>
#include <optional>

namespace corvane {

// The one rule for "no other user can swap this folder or what is in it": the folder and every entry on
// the way to it belong to this user or to root, and no one else may write the folders among them. A group
// may write where it is the user's own group or root's and has no member but this user and root, as the
// group database and the user database's own groups tell. A folder above that others may write counts
// only where it is sticky and the entry below it is this user's or root's, which only they may then rename.
// A link on the way is followed and its target judged by the same rule from the root down; the folder
// itself must be this user's. Why it is not private, naming the entry at fault and the command that mends
// it, or nothing when it is.
std::optional<QString> folderPrivacyRefusal(const QString& path);

} // namespace corvane
