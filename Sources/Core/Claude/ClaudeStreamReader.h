#pragma once

#include "Claude/ClaudeProgressAdapter.h"
#include "Claude/ClaudeStreamState.h"
#include "Vocabulary/ProviderProgressUpdate.h"

#include <QList>
#include <QString>
#include <optional>

class QJsonObject;

namespace corvane {

// Reads one Claude process's stream-json lines into its stream state and says what progress each line
// shows. With a progress adapter, the adapter's updates for a line replace the direct ones; the state
// changes either way.
class ClaudeStreamReader {
public:
    explicit ClaudeStreamReader(std::optional<ClaudeProgressAdapter> adapter = std::nullopt);

    // One line without its line break; the updates to send, in order. A line that is not a JSON object
    // with a text "type" changes nothing.
    QList<ProviderProgressUpdate> readLine(const QString& line);
    // The same for a line already parsed.
    QList<ProviderProgressUpdate> readEvent(const QJsonObject& event);

    ClaudeStreamState& state() { return m_state; }
    const ClaudeStreamState& state() const { return m_state; }

private:
    void readAssistant(const QJsonObject& event, QList<ProviderProgressUpdate>& updates);
    void readUser(const QJsonObject& event, QList<ProviderProgressUpdate>& updates);
    void readStreamEvent(const QJsonObject& event, QList<ProviderProgressUpdate>& updates);

    ClaudeStreamState m_state;
    std::optional<ClaudeProgressAdapter> m_adapter;
};

} // namespace corvane
