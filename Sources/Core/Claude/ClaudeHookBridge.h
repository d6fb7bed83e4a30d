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
};

struct ClaudeHookBridgeError {
    enum class Kind { folderUnavailable, helperMissing, writeFailed, invalidSessionID };

    Kind kind = Kind::writeFailed;
    QString detail{};

    bool operator==(const ClaudeHookBridgeError&) const = default;
    QString description() const;
};

// What one run passes to Claude Code: the settings file that registers the hook.
struct ClaudeHookRuntime {
    QString helperPath;
    QString settingsPath;
};

// A session id becomes a folder name only in this shape; anything else is never used as a path.
bool isClaudeSessionFolderName(const QString& sessionID);

// Single-quoted for a POSIX shell, inner quotes written as '\''.
QString shellQuotedWord(const QString& word);

// Everything on disk that the pre-tool hook needs: a private folder (owner-only, links refused) holding
// the settings file that registers the hook and one folder per session with a pending decision. The
// hook program itself is built with the bridge and found beside its programs. Main thread only.
class ClaudeHookBridge {
public:
    // `rootDirectory` empty: "corvane-claude-hook" in the private temporary folder. `helperPath` empty:
    // the hook program beside this program, or in ../lib/corvane.
    explicit ClaudeHookBridge(QString rootDirectory = {}, QString helperPath = {});

    // Prepares the folders and writes the settings file; decisions left by an earlier bridge are
    // cleared the first time, so a stale one cannot answer a new call.
    std::expected<ClaudeHookRuntime, ClaudeHookBridgeError> writeHookSettings();
    // Stores the decision for the session's next call of `toolName`.
    std::expected<void, ClaudeHookBridgeError> writePendingDecision(const QString& sessionID,
                                                                    const QString& toolName,
                                                                    const ClaudeToolDecision& decision);
    // Removes the session's folder; does nothing for an empty or unusable id.
    void removeSessionState(const QString& sessionID);

    QString rootDirectory() const { return m_root; }
    QString stateDirectory() const;
    static QString defaultHelperPath();
    // The command line Claude Code runs: the helper and the state folder, each shell-quoted.
    static QString hookCommand(const QString& helperPath, const QString& stateDirectory);

private:
    std::expected<QString, ClaudeHookBridgeError> ensureRoot();

    QString m_root;
    QString m_helperPath;
    bool m_stateCleared = false;
};

} // namespace corvane
