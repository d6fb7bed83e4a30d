/*
 * Keeps task plans as Markdown files in a project's plan folder and finds them again. Creating a
 * plan renders its items into a newly named file; changing its status reads the whole text, alters
 * it and writes it back. The search for a plan to resume goes through the folder from newest to
 * oldest and parses the texts until one has open work. Checks that a path lies inside a folder
 * compare canonical paths, so they can succeed only for files that exist.
 */
#include "TaskPlans/TaskPlanFiles.h"

#include "Platform/AtomicFile.h"
#include "Platform/Expected.h"
#include "TaskPlans/TaskPlanText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QUuid>
#include <algorithm>

namespace corvane {

namespace {

// Compares the text found in the file, so a status word unknown to the program does not end a
// plan; its open items then decide.
bool endsPlan(const QString& status) {
    return status == toString(TaskPlanStatus::complete) || status == toString(TaskPlanStatus::cancelled) ||
           status == toString(TaskPlanStatus::draft);
}

// Whether `path` lies strictly below `folder`; both canonical.
bool isBelow(const QString& path, const QString& folder) {
    // A canonical path is empty when the file is missing, so a missing file or folder counts as
    // not below.
    if (path.isEmpty() || folder.isEmpty())
        return false;
    // The closing slash makes the comparison stop at a whole component: /p/app/ is no prefix of
    // /p/app-x/a.md. The root folder already ends in one, and a second slash would match nothing.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.size() > prefix.size() && path.startsWith(prefix);
}

} // namespace

QString TaskPlanFileError::description() const {
    switch (kind) {
    case Kind::cannotCreateFolder:
        return QStringLiteral("Could not create the task plan folder ") + path + QStringLiteral(": ") +
               detail;
    case Kind::cannotWrite:
        return QStringLiteral("Could not write the task plan ") + path + QStringLiteral(": ") + detail;
    case Kind::cannotList:
        return QStringLiteral("Could not list the task plan folder ") + path + QStringLiteral(".");
    }
    return {};
}

QString taskPlanFolder(const RemoteProject& project) {
    return QDir::cleanPath(project.path + QStringLiteral("/.corvane/task-plans"));
}

QString taskPlanTimestamp() {
    // The C locale keeps the digits plain ASCII whatever the user's locale is.
    return QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd-HHmmss"));
}

QString newTaskPlanFileName() {
    // The first eight characters of a UUID are the hex digits before its first hyphen; they keep
    // two plans created in the same second apart.
    const QString random = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    return QStringLiteral("task-plan-") + taskPlanTimestamp() + QLatin1Char('-') + random +
           QStringLiteral(".md");
}

std::expected<QString, TaskPlanFileError> writeNewTaskPlan(const RemoteProject& project,
                                                           const QList<TaskPlanItem>& items,
                                                           bool autoApproveRequests, TaskPlanStatus status) {
    const QString folder = taskPlanFolder(project);
    // mkpath also succeeds when the folder is already there. Write permission is not tested at
    // this point, so a lack of it would come up in the write below.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return std::unexpected(TaskPlanFileError{TaskPlanFileError::Kind::cannotCreateFolder, folder,
                                                 QStringLiteral("not a writable folder")});
    const QString file = folder + QLatin1Char('/') + newTaskPlanFileName();
    auto written =
        writeFileAtomically(file, renderTaskPlan(items, project, autoApproveRequests, status).toUtf8());
    // Success is turned into the file's path, and the text of a failed write becomes the detail of
    // the error.
    return transformError(transform(std::move(written), [&] { return file; }), [&](const QString& detail) {
        return TaskPlanFileError{TaskPlanFileError::Kind::cannotWrite, file, detail};
    });
}

std::optional<QString> readTaskPlanText(const QString& file) {
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = input.readAll();
    // readAll returns the bytes it got even when reading fails midway. Without this check a
    // cut-off plan would pass as whole, and a status change would write it back over the full one.
    if (input.error() != QFileDevice::NoError)
        return std::nullopt;
    // Stateless makes a character cut off at the end of the data an error instead of something
    // held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void setTaskPlanStatus(TaskPlanStatus status, const QString& file) {
    // A file that cannot be read or decoded is left untouched, since there is no text to put the
    // new status into.
    const auto text = readTaskPlanText(file);
    if (!text)
        return;
    (void)writeFileAtomically(file, withTaskPlanStatus(*text, status).toUtf8());
}

std::optional<QString> readTaskPlanStatus(const QString& file) {
    const auto text = readTaskPlanText(file);
    return text ? readTaskPlanStatusText(*text) : std::nullopt;
}

std::expected<std::optional<QString>, TaskPlanFileError>
latestUnfinishedTaskPlan(const RemoteProject& project, const WorkProfile& defaultProfile) {
    const QString folder = taskPlanFolder(project);
    const QFileInfo folderInfo(folder);
    // exists() follows links and is false for a dangling one. The link test lets that case go on
    // to the listing error, so only a folder that is really absent means there are no plans.
    if (!folderInfo.exists() && !folderInfo.isSymLink())
        return std::optional<QString>();
    // Listing a folder takes read permission, and reaching the files in it takes execute
    // permission.
    if (!folderInfo.isDir() || !folderInfo.isReadable() || !folderInfo.isExecutable())
        return std::unexpected(TaskPlanFileError{TaskPlanFileError::Kind::cannotList, folder});

    QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    // The suffix is compared with its case, so plan.MD is dropped while a.b.md stays.
    entries.erase(
        std::remove_if(entries.begin(), entries.end(),
                       [](const QFileInfo& entry) { return entry.suffix() != QLatin1String("md"); }),
        entries.end());
    // A date that cannot be read counts as the distant past; an invalid date sorts before every valid one.
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified();
    });
    // The first plan that passes is the newest one; a file that fails a test is skipped and the
    // search goes on with the next older.
    for (const QFileInfo& entry : std::as_const(entries)) {
        const QString file = folder + QLatin1Char('/') + entry.fileName();
        // Drops an entry that is a link to a file outside the plan folder.
        if (!isInsideTaskPlanFolder(file, project))
            continue;
        const auto text = readTaskPlanText(file);
        if (!text)
            continue;
        // An ending status wins over open items, so a cancelled plan with work left is passed by.
        // A plan without a readable status is still judged by its items.
        if (const auto status = readTaskPlanStatusText(*text); status && endsPlan(*status))
            continue;
        const auto items = parseTaskPlanFile(*text, defaultProfile, true);
        // A file in which no items are found has no open one either and is not offered.
        if (std::any_of(items.begin(), items.end(),
                        [](const TaskPlanItem& item) { return !item.isComplete; }))
            return std::optional<QString>(file);
    }
    return std::optional<QString>();
}

bool isInsideTaskPlanFolder(const QString& path, const RemoteProject& project) {
    return isBelow(QFileInfo(path).canonicalFilePath(),
                   QFileInfo(taskPlanFolder(project)).canonicalFilePath());
}

std::optional<QString> resolveTaskPlanFile(const QString& argument, const RemoteProject& project) {
    if (argument.isEmpty())
        return std::nullopt;
    const QString root = QDir::cleanPath(project.path);
    const QString folder = taskPlanFolder(project);
    // With the project at /p/app, sub/a.md is tried as /p/app/sub/a.md and then in the plan
    // folder, so the project root wins. A bare a.md is looked for in the plan folder only; ./a.md
    // reaches the one in the root.
    QStringList candidates;
    if (argument.startsWith(QLatin1Char('/')))
        candidates << argument;
    else if (argument.contains(QLatin1Char('/')))
        candidates << root + QLatin1Char('/') + argument << folder + QLatin1Char('/') + argument;
    else
        candidates << folder + QLatin1Char('/') + argument;
    // Any file of the project may be named, but once its links are followed it must still lie inside the
    // project: a link must not lead the bridge to read or rewrite a file elsewhere.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    for (const QString& candidate : std::as_const(candidates)) {
        const QString path = QDir::cleanPath(candidate);
        // Links are followed for the check only; the caller gets the cleaned path with its links
        // intact.
        if (isBelow(QFileInfo(path).canonicalFilePath(), canonicalRoot))
            return path;
    }
    return std::nullopt;
}

QString taskPlanDisplayPath(const QString& file, const RemoteProject& project) {
    const QString prefix =
        project.path.endsWith(QLatin1Char('/')) ? project.path : project.path + QLatin1Char('/');
    return file.startsWith(prefix) ? file.mid(prefix.size()) : file;
}

} // namespace corvane
