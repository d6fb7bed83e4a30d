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
// logged with the reason); either only where it is private from the root down (folderPrivacyRefusal).
// Created with mode 0700; refused with the reason when neither is private, or when a folder it makes is a
// symbolic link or belongs to another user. `subfolder`, when given, is made inside it under the same rules.
std::expected<QString, QString> privateTemporaryDirectory(const QString& subfolder = {});

} // namespace corvane
