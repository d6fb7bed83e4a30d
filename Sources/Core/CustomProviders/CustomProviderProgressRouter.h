#pragma once

#include "Claude/ClaudeProgressAdapter.h"
#include "CustomProviders/CustomProviderModes.h"
#include "Progress/CodexProgressAdapter.h"
#include "Vocabulary/ProviderProgressUpdate.h"

#include <QCborMap>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace corvane {

// Progress of a provider that prints Codex exec JSON lines: the Codex progress adapter first, and where
// it has nothing to say, the lines' own status, command, message, file-change and error events, each
// published once.
class CustomCodexJSONLProgressState {
public:
    explicit CustomCodexJSONLProgressState(const std::optional<QString>& workingDirectory);

    QList<ProviderProgressUpdate> process(const QString& line);

private:
    // `ordered` is the same event with its members in the line's order, for the searches that take the
    // first member they meet.
    QList<ProviderProgressUpdate> fallback(const QString& type, const QJsonObject& event,
                                           const QCborMap& ordered);
    QList<ProviderProgressUpdate> agentDelta(const QJsonObject& event);
    QList<ProviderProgressUpdate> itemStarted(const QJsonObject& item, const QCborMap& ordered);
    QList<ProviderProgressUpdate> itemCompleted(const QJsonObject& item, const QCborMap& ordered);
    QList<ProviderProgressUpdate> fileChanges(const QJsonObject& item, const QCborMap& ordered,
                                              bool* published);
    QList<ProviderProgressUpdate> turnDiff(const QJsonObject& event);

    std::optional<QString> m_workingDirectory;
    CodexProgressAdapter m_adapter;
    QString m_agentMessage;
    QString m_lastPublishedAgentPreview;
    QHash<QString, QString> m_publishedFileChangeSignatureByItemID;
    QHash<QString, QString> m_publishedTurnDiffSignatureByPath;
    CodexTurnDiffAccumulator m_turnDiffAccumulator;
};

// Progress of a provider that prints Claude Code stream-json: the Claude progress adapter first, then the
// streamed text, assistant messages and the end of the turn.
class CustomClaudeJSONLProgressState {
public:
    explicit CustomClaudeJSONLProgressState(ClaudeProgressClassifier classifier);

    QList<ProviderProgressUpdate> process(const QString& line);

private:
    ClaudeProgressAdapter m_adapter;
    QHash<QString, QString> m_toolNameByUseID;
    QString m_latestProgressText;
};

// Turns one provider run's standard-output lines into progress. Without a hint, the first line that is
// recognisably Codex or Claude JSON fixes the shape for the rest of the run; lines before it, and every
// line of a plain-text provider, build up a growing streamed reply. One per run; used from one thread.
class CustomProviderProgressRouter {
public:
    CustomProviderProgressRouter(std::optional<CustomProviderProgressProtocol> hint,
                                 std::optional<QString> workingDirectory, QString providerName,
                                 ClaudeProgressClassifier classifier = {});

    QList<ProviderProgressUpdate> process(const QString& line);
    static std::optional<CustomProviderOutputFormat> detectOutputFormat(const QString& line);

    // codexJSONL or claudeJSONL once a state exists.
    std::optional<CustomProviderOutputFormat> detectedFormat() const { return m_detectedFormat; }
    bool hasStructuredState() const { return m_codexState || m_claudeState; }
    const QString& providerName() const { return m_providerName; }

private:
    void adopt(CustomProviderOutputFormat format);

    std::optional<QString> m_workingDirectory;
    QString m_providerName;
    ClaudeProgressClassifier m_classifier;
    std::unique_ptr<CustomCodexJSONLProgressState> m_codexState;
    std::unique_ptr<CustomClaudeJSONLProgressState> m_claudeState;
    std::optional<CustomProviderOutputFormat> m_detectedFormat;
    QString m_plainTextBuffer;
};

// The chat's short form of a reported path: its last three components once it has four or more.
QString customProviderDisplayPath(const QString& path);

} // namespace corvane
