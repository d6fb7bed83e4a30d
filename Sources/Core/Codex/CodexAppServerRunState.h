#pragma once

#include "Codex/CodexTurnDiff.h"
#include "Vocabulary/CodexTokenUsage.h"

#include <QCborMap>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// What one Codex turn has learnt so far; owned by the run and lent to every step that reads messages.
struct CodexAppServerRunState {
    std::optional<QString> workingDirectory{};
    std::optional<QString> activeTurnID{};
    QString finalAgentMessage{};
    QString lastAgentMessage{};
    QString lastPublishedAgentPreview{};
    // `lastAgentMessage` is a message still being streamed, not yet completed.
    bool agentMessageStreaming = false;
    std::optional<CodexTokenUsage> usage{};
    // The changes of each file-change item, for the question that approves them.
    QHash<QString, QList<QCborMap>> fileChangesByItemID{};
    QHash<QString, QString> publishedFileChangeSignatureByItemID{};
    QHash<QString, QString> publishedTurnDiffSignatureByPath{};
    CodexTurnDiffAccumulator turnDiffAccumulator{};
    QStringList eventLog{}; // compact sorted-key JSON of every received message, in arrival order
    // While Codex retries a model service it cannot reach: its reason, and the notice last shown for it.
    // Any other notification of the turn ends the wait.
    std::optional<QString> modelServiceRetryReason{};
    QString lastModelServiceNotice{};
    // The retries Codex has told of in this wait.
    int modelServiceRetries = 0;
};

} // namespace corvane
