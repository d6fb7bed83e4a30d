#pragma once

#include "Vocabulary/BridgeFileChangeSummary.h"
#include "Vocabulary/BridgeSurfaceEvent.h"

#include <QString>
#include <optional>
#include <variant>

namespace corvane {

// One step an agent, a script run or the progress interpretation reports while work runs.
struct ProviderProgressUpdate {
    struct StreamingResponse {
        QString text;
        bool operator==(const StreamingResponse&) const = default;
    };
    struct AssistantMessage {
        QString text;
        bool operator==(const AssistantMessage&) const = default;
    };
    struct FinalResponse {
        QString text;
        bool operator==(const FinalResponse&) const = default;
    };
    struct WorkInfo {
        QString text;
        // A tool's result, as the agent's reader knows it: work whatever its words read like, so no
        // classifier takes it for an error, a question or the agent's message.
        bool toolResult = false;
        bool operator==(const WorkInfo&) const = default;
    };
    struct FileChange {
        BridgeFileChangeSummary summary;
        bool operator==(const FileChange&) const = default;
    };
    struct StatusUpdate {
        QString text;
        bool operator==(const StatusUpdate&) const = default;
    };
    struct UserActionRequired {
        QString text;
        bool operator==(const UserActionRequired&) const = default;
    };
    struct Error {
        QString text;
        bool operator==(const Error&) const = default;
    };
    struct UsageLimit {
        QString text;
        bool operator==(const UsageLimit&) const = default;
    };

    using Value = std::variant<StreamingResponse, AssistantMessage, FinalResponse, WorkInfo, FileChange,
                               StatusUpdate, UserActionRequired, Error, UsageLimit>;
    Value value;

    bool operator==(const ProviderProgressUpdate&) const = default;

    // The event kind the update gives, for the reported and the re-resolved update alike.
    BridgeSurfaceEvent::Kind eventKind() const;
    // The payload text; the rendered file-change text for a file change.
    QString text() const;
};

// A tool's result its reader typed as such (WorkInfo::toolResult).
bool isToolResult(const ProviderProgressUpdate& update);

// "provider-progress", "status-update" or "file-change:<path>"; none for updates that are appended.
std::optional<QString> progressReplaceKey(const ProviderProgressUpdate& update);

} // namespace corvane
