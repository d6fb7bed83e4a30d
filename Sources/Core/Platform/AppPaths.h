#pragma once

#include <QString>
#include <expected>

namespace corvane {

// Where both programs keep their files. Every location follows the XDG variables of the moment (tests
// point them elsewhere), and none depends on which program asks.

// $XDG_CONFIG_HOME/Corvane (default ~/.config/Corvane).
QString configDirectory();
// The shared settings file inside configDirectory().
QString settingsFilePath();
// $XDG_DATA_HOME (default ~/.local/share): the per-user folder that holds the application data directory.
QString userDataHome();
// $XDG_STATE_HOME (default ~/.local/state): the per-user folder for state that outlives a restart.
QString userStateHome();
// A folder readable by this user alone for short-lived files: $XDG_RUNTIME_DIR/Corvane when that variable
// names a folder of this user's with mode 0700, else ~/.cache/Corvane/tmp (a runtime folder refused is
// logged with the reason). Created with mode 0700; refused when a component is a symbolic link or belongs to
// another user, or when the cache folder lets others swap what is in it. `subfolder`, when given, is made
// inside it under the same rules.
std::expected<QString, QString> privateTemporaryDirectory(const QString& subfolder = {});

} // namespace corvane
