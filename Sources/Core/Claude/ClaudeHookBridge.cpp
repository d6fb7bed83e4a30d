#include "Claude/ClaudeHookBridge.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileDescriptorIO.h"
#include "Platform/FolderPrivacy.h"
#include "Platform/HeldLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

QJsonObject ClaudeToolDecision::toHookJson() const {
    if (kind == Kind::allow)
        return {{QStringLiteral("decision"), QStringLiteral("allow")},
                {QStringLiteral("updatedInput"), updatedInput}};
    return {{QStringLiteral("decision"), QStringLiteral("deny")}, {QStringLiteral("message"), message}};
}

namespace {

const QString rootName = QStringLiteral("corvane-claude-hook");
const QString helperName = QStringLiteral("corvane-claude-hook");
const QString lockSuffix = QStringLiteral(".lock");
// The tools whose calls wait for the user; questions and plans take the same road.
const QString toolPattern =
    QStringLiteral("AskUserQuestion|ExitPlanMode|Bash|Edit|Write|NotebookEdit|WebFetch|WebSearch|mcp__.*");

// Claude ends a hook that outlasts this many seconds and goes on as if there were none; a subagent's
// call waits in its hook for the user, who may take long to answer.
constexpr int hookTimeoutSeconds = 7 * 24 * 60 * 60;

ClaudeHookBridgeError failure(ClaudeHookBridgeError::Kind kind, QString detail = {}) {
    return {kind, std::move(detail)};
}

QString systemError(const QString& what, const QString& path) {
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

// Writes `bytes` to a new file of the private `folder` and renames it over `path`. Neither step follows a
// link: the new file is created where no entry is (O_EXCL, O_NOFOLLOW), and a rename replaces the entry
// itself. A link already at `path` is refused, so a decision never lands where one points.
std::expected<void, QString> replaceWithoutLinks(const QString& folder, const QString& path,
                                                 const QByteArray& bytes) {
    const QByteArray target = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(target.constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return std::unexpected(QStringLiteral("%1 is not a plain file").arg(path));
    const QString temporary =
        folder + QStringLiteral("/.pending-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray native = QFile::encodeName(temporary);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(systemError(QStringLiteral("Cannot create"), temporary));
    if (!writeAll(fd, bytes)) {
        const QString reason = systemError(QStringLiteral("Cannot write"), temporary);
        ::close(fd);
        ::unlink(native.constData());
        return std::unexpected(reason);
    }
    if (::close(fd) != 0 || ::rename(native.constData(), target.constData()) != 0) {
        const QString reason = systemError(QStringLiteral("Cannot replace"), path);
        ::unlink(native.constData());
        return std::unexpected(reason);
    }
    return {};
}

} // namespace

QString ClaudeHookBridgeError::description() const {
    switch (kind) {
    case Kind::folderUnavailable:
        return QStringLiteral("Claude hook folder is not usable: ") + detail;
    case Kind::helperMissing:
        return QStringLiteral("Claude hook helper was not found: ") + detail;
    case Kind::writeFailed:
        return QStringLiteral("Failed to write Claude hook file: ") + detail;
    case Kind::askSocketUnusable:
        return QStringLiteral("Claude's tool approvals cannot be asked for: ") + detail;
    case Kind::invalidSessionID:
        return QStringLiteral("Claude reported a session id that cannot name a folder: ") + detail;
    }
    return detail;
}

bool isClaudeSessionFolderName(const QString& sessionID) {
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_-]{1,128}\\z"));
    return pattern.match(sessionID).hasMatch();
}

QString shellQuotedWord(const QString& word) {
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

ClaudeHookBridge::ClaudeHookBridge(QString rootDirectory, QString helperPath)
    : m_root(std::move(rootDirectory)), m_helperPath(std::move(helperPath)) {}

ClaudeHookBridge::~ClaudeHookBridge() {
    if (m_lock < 0)
        return;
    // The folder first: a folder whose lock is gone may be removed by any bridge that starts, and its
    // removal must not find half of it.
    QDir(m_folder).removeRecursively();
    ::unlink(QFile::encodeName(m_folder + lockSuffix).constData());
    ::close(m_lock);
}

QString ClaudeHookBridge::stateDirectory() const {
    return m_folder.isEmpty() ? QString() : m_folder + QStringLiteral("/state");
}

QString ClaudeHookBridge::askSocketPath() const {
    return m_folder.isEmpty() ? QString() : m_folder + QStringLiteral("/ask.socket");
}

QString ClaudeHookBridge::defaultHelperPath() {
    const QString folder = QCoreApplication::applicationDirPath();
    for (const QString& candidate :
         {folder + QLatin1Char('/') + helperName, folder + QStringLiteral("/../lib/corvane/") + helperName})
        if (const QFileInfo file(candidate); file.isFile() && file.isExecutable())
            return QDir::cleanPath(file.absoluteFilePath());
    return folder + QLatin1Char('/') + helperName;
}

QString ClaudeHookBridge::hookCommand(const QString& helperPath, const QString& stateDirectory,
                                      const QString& askSocket) {
    return shellQuotedWord(helperPath) + QLatin1Char(' ') + shellQuotedWord(stateDirectory) +
           QLatin1Char(' ') + shellQuotedWord(askSocket);
}

void ClaudeHookBridge::removeAbandoned(const QString& bridges) {
    const QDir folder(bridges);
    for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (QUuid::fromString(name).isNull())
            continue; // not a bridge's
        const QString path = bridges + QLatin1Char('/') + name;
        const QString lockPath = path + lockSuffix;
        // A missing lock file means no bridge holds the folder: a bridge locks its folder before making it.
        const int fd = takeHeldLock(lockPath);
        if (fd < 0 && QFileInfo::exists(lockPath))
            continue; // a running bridge's
        if (QFileInfo(path).isSymLink())
            QFile::remove(path);
        else
            QDir(path).removeRecursively();
        if (fd >= 0) {
            ::unlink(QFile::encodeName(lockPath).constData());
            ::close(fd);
        }
    }
    // Locks whose folder never came to be, from a bridge that ended in between.
    for (const QString& name :
         folder.entryList({QStringLiteral("*") + lockSuffix}, QDir::Files | QDir::Hidden)) {
        const QString bridge = name.chopped(lockSuffix.size());
        if (QUuid::fromString(bridge).isNull() || folder.exists(bridge))
            continue;
        const QString lockPath = bridges + QLatin1Char('/') + name;
        if (const int fd = takeHeldLock(lockPath); fd >= 0) {
            ::unlink(QFile::encodeName(lockPath).constData());
            ::close(fd);
        }
    }
}

std::expected<QString, ClaudeHookBridgeError> ClaudeHookBridge::ensureFolder() {
    if (m_root.isEmpty()) {
        auto folder = privateTemporaryDirectory(rootName);
        if (!folder)
            return std::unexpected(failure(ClaudeHookBridgeError::Kind::folderUnavailable, folder.error()));
        m_root = *folder;
    } else if (auto made = makePrivateFolder(m_root); !made) {
        return std::unexpected(failure(ClaudeHookBridgeError::Kind::folderUnavailable, made.error()));
    } else if (auto refused = folderPrivacyRefusal(m_root)) {
        // A root given by its caller is held to the rule the private temporary folder keeps.
        return std::unexpected(failure(ClaudeHookBridgeError::Kind::folderUnavailable, *refused));
    }
    const QString bridges = m_root + QStringLiteral("/bridges");
    if (auto made = makePrivateFolder(bridges); !made)
        return std::unexpected(failure(ClaudeHookBridgeError::Kind::folderUnavailable, made.error()));
    if (m_lock < 0) {
        removeAbandoned(bridges);
        const QString folder =
            bridges + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The lock comes first: a folder without a held lock may be removed by any bridge that starts.
        const int lock = takeHeldLock(folder + lockSuffix, O_CREAT | O_EXCL);
        if (lock < 0)
            return std::unexpected(
                failure(ClaudeHookBridgeError::Kind::folderUnavailable,
                        QStringLiteral("cannot lock %1: %2")
                            .arg(folder + lockSuffix, QString::fromLocal8Bit(std::strerror(errno)))));
        m_lock = lock;
        m_folder = folder;
    }
    // Made again when something removed it meanwhile (a cleaner of temporary files).
    if (auto made = makePrivateFolder(m_folder); !made)
        return std::unexpected(failure(ClaudeHookBridgeError::Kind::folderUnavailable, made.error()));
    if (auto made = makePrivateFolder(stateDirectory()); !made)
        return std::unexpected(failure(ClaudeHookBridgeError::Kind::folderUnavailable, made.error()));
    return m_folder;
}

std::expected<ClaudeHookRuntime, ClaudeHookBridgeError> ClaudeHookBridge::writeHookSettings() {
    if (auto folder = ensureFolder(); !folder)
        return std::unexpected(folder.error());
    const QString helper = m_helperPath.isEmpty() ? defaultHelperPath() : m_helperPath;
    if (const QFileInfo file(helper); !file.isFile() || !file.isExecutable())
        return std::unexpected(failure(ClaudeHookBridgeError::Kind::helperMissing, helper));

    const QJsonObject hook{
        {QStringLiteral("type"), QStringLiteral("command")},
        {QStringLiteral("command"), hookCommand(helper, stateDirectory(), askSocketPath())},
        {QStringLiteral("timeout"), hookTimeoutSeconds}};
    const QJsonObject settings{
        {QStringLiteral("hooks"),
         QJsonObject{{QStringLiteral("PreToolUse"),
                      QJsonArray{QJsonObject{{QStringLiteral("matcher"), toolPattern},
                                             {QStringLiteral("hooks"), QJsonArray{hook}}}}}}}};
    return ClaudeHookRuntime{
        helper, QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact)), askSocketPath()};
}

std::expected<void, ClaudeHookBridgeError>
ClaudeHookBridge::writePendingDecision(const QString& sessionID, const QString& toolUseID,
                                       const QString& toolName, const ClaudeToolDecision& decision) {
    if (!isClaudeSessionFolderName(sessionID))
        return std::unexpected(failure(ClaudeHookBridgeError::Kind::invalidSessionID, sessionID.left(200)));
    // Without the call's id the decision could answer another call of the session.
    if (toolUseID.trimmed().isEmpty())
        return std::unexpected(
            failure(ClaudeHookBridgeError::Kind::writeFailed, QStringLiteral("the call has no tool-use id")));
    if (auto made = ensureFolder(); !made)
        return std::unexpected(made.error());
    const QString folder = stateDirectory() + QLatin1Char('/') + sessionID;
    if (auto made = makePrivateFolder(folder); !made)
        return std::unexpected(failure(ClaudeHookBridgeError::Kind::folderUnavailable, made.error()));
    QJsonObject object = decision.toHookJson();
    object.insert(QStringLiteral("toolName"), toolName);
    object.insert(QStringLiteral("toolUseID"), toolUseID);
    if (auto written = replaceWithoutLinks(folder, folder + QStringLiteral("/pending.json"),
                                           QJsonDocument(object).toJson(QJsonDocument::Indented));
        !written)
        return std::unexpected(failure(ClaudeHookBridgeError::Kind::writeFailed, written.error()));
    return {};
}

std::expected<QString, ClaudeHookBridgeError> ClaudeHookBridge::writeRunText(const QString& name,
                                                                             const QString& text) {
    if (auto folder = ensureFolder(); !folder)
        return std::unexpected(folder.error());
    const QString path = m_folder + QLatin1Char('/') + name;
    if (auto written = replaceWithoutLinks(m_folder, path, text.toUtf8()); !written)
        return std::unexpected(failure(ClaudeHookBridgeError::Kind::writeFailed, written.error()));
    return path;
}

void ClaudeHookBridge::removeWhatGoneBridgesLeft() {
    QString root = m_root;
    if (root.isEmpty()) {
        const auto folder = privateTemporaryDirectory();
        if (!folder)
            return;
        root = *folder + QLatin1Char('/') + rootName;
    }
    // Judged as a folder the bridge would use: one that another user could have swapped is left alone.
    const QString bridges = root + QStringLiteral("/bridges");
    if (QFileInfo(bridges).isDir() && checkOwnFolder(bridges))
        removeAbandoned(bridges);
}

void ClaudeHookBridge::removeSessionState(const QString& sessionID) {
    if (m_folder.isEmpty() || !isClaudeSessionFolderName(sessionID))
        return;
    const QString folder = stateDirectory() + QLatin1Char('/') + sessionID;
    if (QFileInfo(folder).isSymLink())
        QFile::remove(folder);
    else
        QDir(folder).removeRecursively();
}

} // namespace corvane
