#include "Claude/ClaudeHookBridge.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace corvane {

namespace {

const QString rootName = QStringLiteral("corvane-claude-hook");
const QString helperName = QStringLiteral("corvane-claude-hook");
// The tools whose calls wait for the user; questions and plans take the same road.
const QString toolPattern =
    QStringLiteral("AskUserQuestion|ExitPlanMode|Bash|Edit|Write|NotebookEdit|WebFetch|WebSearch|mcp__.*");

ClaudeHookBridgeError failure(ClaudeHookBridgeError::Kind kind, QString detail = {}) {
    return {kind, std::move(detail)};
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

QString ClaudeHookBridge::stateDirectory() const {
    return m_root + QStringLiteral("/state");
}

QString ClaudeHookBridge::defaultHelperPath() {
    const QString folder = QCoreApplication::applicationDirPath();
    for (const QString& candidate :
         {folder + QLatin1Char('/') + helperName, folder + QStringLiteral("/../lib/corvane/") + helperName})
        if (const QFileInfo file(candidate); file.isFile() && file.isExecutable())
            return QDir::cleanPath(file.absoluteFilePath());
    return folder + QLatin1Char('/') + helperName;
}

QString ClaudeHookBridge::hookCommand(const QString& helperPath, const QString& stateDirectory) {
    return shellQuotedWord(helperPath) + QLatin1Char(' ') + shellQuotedWord(stateDirectory);
}

std::expected<QString, ClaudeHookBridgeError> ClaudeHookBridge::ensureRoot() {
    if (m_root.isEmpty()) {
        auto folder = privateTemporaryDirectory(rootName);
        if (!folder)
            return std::unexpected(failure(ClaudeHookBridgeError::Kind::folderUnavailable, folder.error()));
        m_root = *folder;
    } else if (auto made = makePrivateFolder(m_root); !made) {
        return std::unexpected(failure(ClaudeHookBridgeError::Kind::folderUnavailable, made.error()));
    }
    if (auto made = makePrivateFolder(stateDirectory()); !made)
        return std::unexpected(failure(ClaudeHookBridgeError::Kind::folderUnavailable, made.error()));
    return m_root;
}

std::expected<ClaudeHookRuntime, ClaudeHookBridgeError> ClaudeHookBridge::writeHookSettings() {
    if (auto root = ensureRoot(); !root)
        return std::unexpected(root.error());
    if (!m_stateCleared) {
        for (const QString& entry :
             QDir(stateDirectory())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            const QString path = stateDirectory() + QLatin1Char('/') + entry;
            if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
        m_stateCleared = true;
    }
    const QString helper = m_helperPath.isEmpty() ? defaultHelperPath() : m_helperPath;
    if (const QFileInfo file(helper); !file.isFile() || !file.isExecutable())
        return std::unexpected(failure(ClaudeHookBridgeError::Kind::helperMissing, helper));

    const QJsonObject hook{{QStringLiteral("type"), QStringLiteral("command")},
                           {QStringLiteral("command"), hookCommand(helper, stateDirectory())}};
    const QJsonObject settings{
        {QStringLiteral("hooks"),
         QJsonObject{{QStringLiteral("PreToolUse"),
                      QJsonArray{QJsonObject{{QStringLiteral("matcher"), toolPattern},
                                             {QStringLiteral("hooks"), QJsonArray{hook}}}}}}}};
    const QString settingsPath = m_root + QStringLiteral("/settings.json");
    if (auto written =
            writeFileAtomically(settingsPath, QJsonDocument(settings).toJson(QJsonDocument::Indented),
                                QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        !written)
        return std::unexpected(failure(ClaudeHookBridgeError::Kind::writeFailed, written.error()));
    return ClaudeHookRuntime{helper, settingsPath};
}

std::expected<void, ClaudeHookBridgeError>
ClaudeHookBridge::writePendingDecision(const QString& sessionID, const QString& toolName,
                                       const ClaudeToolDecision& decision) {
    if (!isClaudeSessionFolderName(sessionID))
        return std::unexpected(failure(ClaudeHookBridgeError::Kind::invalidSessionID, sessionID.left(200)));
    if (auto root = ensureRoot(); !root)
        return std::unexpected(root.error());
    const QString folder = stateDirectory() + QLatin1Char('/') + sessionID;
    if (auto made = makePrivateFolder(folder); !made)
        return std::unexpected(failure(ClaudeHookBridgeError::Kind::folderUnavailable, made.error()));
    QJsonObject object{{QStringLiteral("toolName"), toolName}};
    if (decision.kind == ClaudeToolDecision::Kind::allow) {
        object.insert(QStringLiteral("decision"), QStringLiteral("allow"));
        object.insert(QStringLiteral("updatedInput"), decision.updatedInput);
    } else {
        object.insert(QStringLiteral("decision"), QStringLiteral("deny"));
        object.insert(QStringLiteral("message"), decision.message);
    }
    if (auto written = writeFileAtomically(folder + QStringLiteral("/pending.json"),
                                           QJsonDocument(object).toJson(QJsonDocument::Indented),
                                           QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        !written)
        return std::unexpected(failure(ClaudeHookBridgeError::Kind::writeFailed, written.error()));
    return {};
}

void ClaudeHookBridge::removeSessionState(const QString& sessionID) {
    if (m_root.isEmpty() || !isClaudeSessionFolderName(sessionID))
        return;
    const QString folder = stateDirectory() + QLatin1Char('/') + sessionID;
    if (QFileInfo(folder).isSymLink())
        QFile::remove(folder);
    else
        QDir(folder).removeRecursively();
}

} // namespace corvane
