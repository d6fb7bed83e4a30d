#pragma once

#include "Codex/CodexAppServerExecutor.h"
#include "Codex/CodexTurnDiff.h"
#include "Progress/ProviderMLProgressObservation.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

// Turns the app-server's notifications of one run into progress observations, one notification at a
// time, keeping what the notifications need between calls. A plain value; its owner calls it from one
// place at a time.
struct CodexProgressAdapter {
    QString sessionID;
    qint64 sequence = 0; // observations emitted so far
    QString latestAgentMessageText{};
    CodexTurnDiffAccumulator turnDiffAccumulator{};

    explicit CodexProgressAdapter(QString sessionID) : sessionID(std::move(sessionID)) {}

    // Where several members may hold what is read, the one the server wrote first wins.
    QList<ProviderMLProgressObservation> observations(const QString& method,
                                                      const std::optional<OrderedJsonObject>& params,
                                                      const QDateTime& timestamp);
};

// The executor's side of the adapter: the updates the fixed rules make of each notification's
// observations, in order.
class CodexMLProgressObserver final : public CodexProgressObserver {
public:
    explicit CodexMLProgressObserver(const QString& sessionID) : m_adapter(sessionID) {}

    QList<ProviderProgressUpdate> observe(const QString& method,
                                          const std::optional<OrderedJsonObject>& params,
                                          const QDateTime& now) override;

    const CodexProgressAdapter& adapter() const { return m_adapter; }

private:
    CodexProgressAdapter m_adapter;
};

// What the runtime passes as the executor's `progressObserverFactory`: one adapter per run, named after
// the run's thread.
CodexAppServerExecutor::ProgressObserverFactory codexMLProgressObserverFactory();

} // namespace corvane
