#pragma once

#include <QJsonObject>
#include <QString>
#include <expected>

namespace corvane {

// The decision for one deferred tool call: run it with this input, or refuse it with this reason.
struct ClaudeToolDecision {
    enum class Kind { allow, deny };

    Kind kind = Kind::deny;
    QJsonObject updatedInput{};
    QString message{};

    bool operator==(const ClaudeToolDecision&) const = default;

    static ClaudeToolDecision allow(QJsonObject input) { return {Kind::allow, std::move(input), {}}; }
    static ClaudeToolDecision deny(QString message) { return {Kind::deny, {}, std::move(message)}; }

    // As the hook reads it, from the stored file or the bridge's answer to a subagent's call.
    QJsonObject toHookJson() const;
};

struct ClaudeHookBridgeError {
    enum class Kind { folderUnavailable, helperMissing, writeFailed, invalidSessionID, askSocketUnusable };

    Kind kind = Kind::writeFailed;
    QString detail{};

    bool operator==(const ClaudeHookBridgeError&) const = default;
    QString description() const;
};

// What one run passes to Claude Code: the settings that register the hook, as JSON text given on its
// command line (no file another user could swap between its writing and Claude's reading), and the socket
// where the hook asks about a subagent's call.
struct ClaudeHookRuntime {
    QString helperPath;
    QString settings;
    QString askSocketPath;
};

// A session id becomes a folder name only in this shape; anything else is never used as a path.
bool isClaudeSessionFolderName(const QString& sessionID);

// Single-quoted for a POSIX shell, inner quotes written as '\''.
QString shellQuotedWord(const QString& word);

// Everything on disk that the pre-tool hook needs. Each bridge (a window's runtime, the terminal program)
// has a folder of its own in a shared private root: the settings file that registers the hook, the
// socket where the hook asks about a subagent's call, and one folder per session with a pending
// decision. A decision names the one call it answers (its session and its tool-use id). The folder is the
// bridge's while it holds the lock beside it, so that a bridge that starts removes only what bridges that are
// gone left, never a running one's decision, and one bridge's hook never takes another's. The hook program
// itself is built with the bridge and found beside its programs. Main thread only.
class ClaudeHookBridge {
public:
    // `rootDirectory` empty: "corvane-claude-hook" in the private temporary folder. `helperPath` empty:
    // the hook program beside this program, or in ../lib/corvane.
    explicit ClaudeHookBridge(QString rootDirectory = {}, QString helperPath = {});
    // The bridge's folder goes, and its lock with it.
    ~ClaudeHookBridge();
    ClaudeHookBridge(const ClaudeHookBridge&) = delete;
    ClaudeHookBridge& operator=(const ClaudeHookBridge&) = delete;

    // Prepares the folders and writes the settings file. The first time, what bridges that are gone left
    // is removed, so a stale decision cannot answer a new call.
    std::expected<ClaudeHookRuntime, ClaudeHookBridgeError> writeHookSettings();
    // Stores the decision for the session's call `toolUseID` of `toolName`, replacing the session's
    // earlier one. A link planted where the file goes is refused, never written through.
    std::expected<void, ClaudeHookBridgeError> writePendingDecision(const QString& sessionID,
                                                                    const QString& toolUseID,
                                                                    const QString& toolName,
                                                                    const ClaudeToolDecision& decision);
    // Writes `text` as the file `name` of this bridge's own folder, where no other user can read it, and
    // returns its path.
    std::expected<QString, ClaudeHookBridgeError> writeRunText(const QString& name, const QString& text);
    // Removes the session's folder; does nothing for an empty or unusable id.
    void removeSessionState(const QString& sessionID);
    // Removes what bridges that are gone left (a killed one's decisions and its copy of the memory block),
    // without waiting for this bridge's first run; makes none of the hook's folders.
    void removeWhatGoneBridgesLeft();

    // The root every bridge shares.
    QString rootDirectory() const { return m_root; }
    // This bridge's sessions; empty until its folder is made.
    QString stateDirectory() const;
    // Where this bridge listens for the hook's questions about subagent calls; empty until its folder is
    // made.
    QString askSocketPath() const;
    static QString defaultHelperPath();
    // The command line Claude Code runs: the helper, the state folder and the ask socket, each
    // shell-quoted.
    static QString hookCommand(const QString& helperPath, const QString& stateDirectory,
                               const QString& askSocket);

private:
    // The bridge's own folder, made (with its lock) on first use.
    std::expected<QString, ClaudeHookBridgeError> ensureFolder();
    // Removes the bridge folders in `bridges` whose lock nobody holds, and locks left without a folder.
    static void removeAbandoned(const QString& bridges);

    QString m_root;
    QString m_helperPath;
    QString m_folder;
    int m_lock = -1;
};

} // namespace corvane
