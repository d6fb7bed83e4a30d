#pragma once

#include "Projects/RemoteProject.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace corvane {

// A code editor the open-project menu can offer. Linux knows an editor by its desktop entry, so each keeps
// the entry names it is installed under; an editor without any has no Linux build and never shows.
struct ProjectIDEOption {
    QString title;
    QString bundleIdentifier;
    QString systemImage;
    QStringList desktopEntryNames;

    bool operator==(const ProjectIDEOption&) const = default;

    static const QList<ProjectIDEOption>& catalogue();
};

// One item of the open-project menu.
struct ProjectOpenAction {
    enum class Kind { ide, finder, terminal };

    Kind kind = Kind::finder;
    std::optional<ProjectIDEOption> option{};

    static ProjectOpenAction finder() { return {Kind::finder, std::nullopt}; }
    static ProjectOpenAction terminal() { return {Kind::terminal, std::nullopt}; }
    static ProjectOpenAction ide(ProjectIDEOption option) { return {Kind::ide, std::move(option)}; }

    // "finder", "terminal" or "ide:" and the editor's identifier.
    QString id() const;
    QString menuTitle() const;
    QString menuSymbol() const;

    bool operator==(const ProjectOpenAction&) const = default;
};

// Where desktop entries live: $XDG_DATA_HOME/applications first, then each of $XDG_DATA_DIRS, read now.
QStringList xdgApplicationDirectories();
// The first desktop entry file of `option` found in `directories`; none when the editor is not installed.
std::optional<QString> findDesktopEntry(const ProjectIDEOption& option, const QStringList& directories);
// The catalogue's editors that are installed, in catalogue order.
QList<ProjectIDEOption> installedIDEOptions(const QStringList& directories);

// The project the store's selection names, when it still exists.
// Finder, Terminal and the installed editors for the selected project; empty without one.
QList<ProjectOpenAction> projectActions(const std::optional<RemoteProject>& selected,
                                        const QStringList& directories);

// The arguments of a desktop entry's Exec line for opening `folder`: quoting and escapes undone, file and
// URL field codes replaced by the folder, the other field codes dropped, and the folder appended when the
// line asks for no file. Empty when the entry has no usable Exec line.
QStringList desktopEntryLaunchArguments(const QString& desktopEntryFile, const QString& folder);

// Starts what an open-project action asks for. Every program starts from an argument list in the folder,
// never through a shell, and nobody waits for it.
struct ProjectOpener {
    std::function<bool(const QString& program, const QStringList& arguments, const QString& workingDirectory)>
        startDetached;
    std::function<void(const QString& folder)> showFolder;

    static ProjectOpener system();

    // The terminal is $TERMINAL (split into words, no shell), else x-terminal-emulator.
    void open(const ProjectOpenAction& action, const QString& folder,
              const QStringList& applicationDirectories) const;
};

} // namespace corvane
