/*
 * Lists the ways to open a project folder and carries out the chosen one: the desktop's folder
 * view, a terminal or an installed editor. projectActions builds the list, keeping the catalogue's
 * editors for which findDesktopEntry finds a file. ProjectOpener::open takes one action; for an
 * editor it finds the entry afresh, has desktopEntryLaunchArguments turn its Exec line into a
 * program and arguments, and passes them to startDetached. Search results are not kept between
 * calls, so an editor installed or removed in the meantime is noticed.
 */
#include "Shell/ProjectOpenAction.h"

#include "Kit/DesktopOpener.h"
#include "Localization/LocalizedText.h"
#include "Process/ChildProcess.h"
#include "Projects/RemoteProject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <QUrl>

namespace corvane {

const QList<ProjectIDEOption>& ProjectIDEOption::catalogue() {
    // Built at the first call and shared afterwards. The order here is the order in which editors
    // are offered. An option with no desktop entry names can never be found by findDesktopEntry,
    // so installedIDEOptions leaves it out.
    static const QList<ProjectIDEOption> options{
        {"Xcode", "com.apple.dt.Xcode", "hammer", {}},
        {"VS Code",
         "com.microsoft.VSCode",
         "chevron.left.forwardslash.chevron.right",
         {"code.desktop", "com.visualstudio.code.desktop", "code-oss.desktop"}},
        {"Cursor",
         "com.todesktop.230313mzl4w4u92",
         "cursorarrow",
         {"cursor.desktop", "co.anysphere.cursor.desktop"}},
        {"Nova", "com.panic.Nova", "sparkle", {}},
        {"Zed", "dev.zed.Zed", "text.cursor", {"dev.zed.Zed.desktop", "zed.desktop"}},
    };
    return options;
}

QString ProjectOpenAction::id() const {
    switch (kind) {
    case Kind::finder:
        return QStringLiteral("finder");
    case Kind::terminal:
        return QStringLiteral("terminal");
    case Kind::ide:
        // The prefix keeps editors apart from the two fixed ids: Zed becomes "ide:dev.zed.Zed".
        return QStringLiteral("ide:") + (option ? option->bundleIdentifier : QString());
    }
    return {};
}

QString ProjectOpenAction::menuTitle() const {
    switch (kind) {
    case Kind::finder:
        return localizedText(QStringLiteral("projectAction.finder"));
    case Kind::terminal:
        return localizedText(QStringLiteral("projectAction.terminal"));
    case Kind::ide:
        return localizedText(QStringLiteral("projectAction.ide"), QStringLiteral("App"),
                             {option ? option->title : QString()});
    }
    return {};
}

QString ProjectOpenAction::menuSymbol() const {
    switch (kind) {
    case Kind::finder:
        return QStringLiteral("folder");
    case Kind::terminal:
        return QStringLiteral("terminal");
    case Kind::ide:
        return option ? option->systemImage : QString();
    }
    return {};
}

// The directories come in order of precedence, the user's own first. An empty variable counts as
// unset, as the XDG base directory rules ask. With neither set, the list is
// ~/.local/share/applications, /usr/local/share/applications and /usr/share/applications.
QStringList xdgApplicationDirectories() {
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    QStringList directories{dataHome + QStringLiteral("/applications")};
    for (const QString& each : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        directories << each + QStringLiteral("/applications");
    return directories;
}

std::optional<QString> findDesktopEntry(const ProjectIDEOption& option, const QStringList& directories) {
    // Directories form the outer loop, so an earlier directory wins over an earlier name:
    // code-oss.desktop in the user's directory is taken before code.desktop in
    // /usr/share/applications.
    for (const QString& directory : directories)
        for (const QString& name : option.desktopEntryNames) {
            const QString path = QDir(directory).filePath(name);
            if (QFileInfo(path).isFile())
                return path;
        }
    return std::nullopt;
}

QList<ProjectIDEOption> installedIDEOptions(const QStringList& directories) {
    QList<ProjectIDEOption> installed;
    for (const ProjectIDEOption& option : ProjectIDEOption::catalogue())
        if (findDesktopEntry(option, directories))
            installed << option;
    return installed;
}

QList<ProjectOpenAction> projectActions(const std::optional<RemoteProject>& selected,
                                        const QStringList& directories) {
    // Only whether a project is selected matters here; the folder is given later, to open().
    if (!selected)
        return {};
    QList<ProjectOpenAction> actions{ProjectOpenAction::finder(), ProjectOpenAction::terminal()};
    for (const ProjectIDEOption& option : installedIDEOptions(directories))
        actions << ProjectOpenAction::ide(option);
    return actions;
}

namespace {

// The value of Exec in the [Desktop Entry] group, with the string escapes of the format undone.
QString execLine(const QString& desktopEntryFile) {
    QFile file(desktopEntryFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream stream(&file);
    bool inMainGroup = false;
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        // Every group header switches the flag, so an Exec line under another group, such as a
        // [Desktop Action ...] one, is passed over.
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup || !line.startsWith(QLatin1String("Exec")))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The prefix test above also lets longer keys through, so the whole key is compared here.
        // Spaces around the equals sign are allowed: "Exec = code %F" yields "code %F".
        if (equals < 0 || line.left(equals).trimmed() != QLatin1String("Exec"))
            continue;
        return line.mid(equals + 1).trimmed();
    }
    return {};
}

} // namespace

// Returns the program first and its arguments after it, or an empty list when the entry gives no
// command. It splits the line into words before putting the folder in, so a folder with spaces
// stays one argument. "code --new-window %F" with /srv/my app gives three items: code,
// --new-window and /srv/my app.
QStringList desktopEntryLaunchArguments(const QString& desktopEntryFile, const QString& folder) {
    const QString exec = execLine(desktopEntryFile);
    // Split into words: double quotes group, a backslash inside them escapes the next character.
    QStringList words;
    QString word;
    bool inWord = false, quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size())
                word += exec.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                word += c;
        } else if (c == QLatin1Char('"')) {
            // A quote may open in the middle of a word and does not end it: a"b c"d becomes the
            // single word ab cd.
            quoted = inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;

    QStringList arguments;
    bool placedFolder = false;
    for (const QString& each : std::as_const(words)) {
        static const QStringList fileCodes{"%f", "%F", "%u", "%U"};
        // A code counts as the folder's place only when it is a word by itself; inside a longer
        // word the loop below drops it.
        if (fileCodes.contains(each)) {
            arguments << folder;
            placedFolder = true;
            continue;
        }
        QString expanded;
        for (qsizetype i = 0; i < each.size(); ++i) {
            // "100%%" becomes "100%", and "%i" becomes nothing. A percent sign at the very end of
            // a word has no code after it and is kept.
            if (each.at(i) == QLatin1Char('%') && i + 1 < each.size()) {
                const QChar code = each.at(++i);
                if (code == QLatin1Char('%'))
                    expanded += QLatin1Char('%');
                // Icons, names and entry locations mean nothing here and are left out.
                continue;
            }
            expanded += each.at(i);
        }
        // A word that consisted only of dropped codes must not reach the program as an empty
        // argument.
        if (!expanded.isEmpty())
            arguments << expanded;
    }
    // Checked before the folder is appended; otherwise the folder would become the first item and
    // be started as the program.
    if (arguments.isEmpty())
        return {};
    // An entry that names no place for files still gets the folder, as its last argument.
    if (!placedFolder)
        arguments << folder;
    return arguments;
}

ProjectOpener ProjectOpener::system() {
    return {
        [](const QString& program, const QStringList& arguments, const QString& workingDirectory) {
            return startDetachedChild(program, arguments, workingDirectory);
        },
        [](const QString& folder) { openWithDesktop(QUrl::fromLocalFile(folder)); },
    };
}

void ProjectOpener::open(const ProjectOpenAction& action, const QString& folder,
                         const QStringList& applicationDirectories) const {
    switch (action.kind) {
    case ProjectOpenAction::Kind::finder:
        showFolder(folder);
        return;
    case ProjectOpenAction::Kind::terminal: {
        // TERMINAL may carry arguments of its own, so it is split like a command line: "xterm -bw
        // 2" starts xterm with two arguments. The folder is passed as the working directory and
        // not as an argument.
        QStringList command = QProcess::splitCommand(qEnvironmentVariable("TERMINAL"));
        if (command.isEmpty())
            command = {QStringLiteral("x-terminal-emulator")};
        const QString program = command.takeFirst();
        // A terminal that cannot start leaves nothing to show; the menu stays as it was.
        (void)startDetached(program, command, folder);
        return;
    }
    case ProjectOpenAction::Kind::ide: {
        if (!action.option)
            return;
        // Looked up again: the editor may have been removed since the menu opened.
        const auto entry = findDesktopEntry(*action.option, applicationDirectories);
        if (!entry)
            return;
        QStringList arguments = desktopEntryLaunchArguments(*entry, folder);
        // takeFirst below needs at least one item.
        if (arguments.isEmpty())
            return;
        const QString program = arguments.takeFirst();
        (void)startDetached(program, arguments, folder);
        return;
    }
    }
}

} // namespace corvane
