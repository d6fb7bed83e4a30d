#pragma once

#include "Vocabulary/BridgeConfig.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>

namespace corvane {

class BridgeLog;
class ChatOutbox;

// "yyyy-MM-dd HH:mm:ss Z" with a numeric zone offset ("2026-01-31 23:59:59 +0000"); nothing for any other
// form.
std::optional<QDateTime> parseBuildTimestamp(const QString& text);

// The line a freshly built program sends to the configured chat once, when the build is less than five
// minutes old at the bridge's start: a new build announces itself, a restart of an old one stays quiet.
std::optional<QString> freshBuildAnnouncement(const QDateTime& now);

// Sends that line once per runtime, when Telegram first answers a start with a chat configured; a failed
// announcement is logged and not repeated. Main thread only.
class FreshBuildAnnouncer : public QObject {
    Q_OBJECT
public:
    FreshBuildAnnouncer(ChatOutbox& outbox, BridgeLog& log, QObject* parent = nullptr);

    void announce(const BridgeConfig& config);

private:
    ChatOutbox& m_outbox;
    BridgeLog& m_log;
    bool m_didAnnounce = false;
};

} // namespace corvane
