#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace corvane {

struct BridgeLogEntry {
    enum class Kind { system, inbound, outbound, error };

    QUuid id;
    Kind kind = Kind::system;
    QDateTime date;
    QString text;

    bool operator==(const BridgeLogEntry&) const = default;
};

QString toString(BridgeLogEntry::Kind kind);
// Exact raw values only: "Error" is no kind.
std::optional<BridgeLogEntry::Kind> parseBridgeLogEntryKind(const QString& raw);

// The bridge log the window shows: every log line of the runtime goes through `append`. Memory only, the
// newest `capacity` entries, oldest first. Lines are cleaned of the secrets the redactor names (the bot
// token), whoever wrote them, and are also written to the "bridge" logging category for the terminal and
// the system log. What people write and what they are sent stays out of that category unless asked for:
// for an inbound or outbound line it names the chat (when known), the kind and the length, and the text
// itself, cut to `debugTextLimit` characters, goes only to the debug level, which is off by default.
class BridgeLog : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype capacity = 300;
    static constexpr qsizetype debugTextLimit = 200;

    using QObject::QObject;

    void append(BridgeLogEntry::Kind kind, const QString& text);
    // A message of one chat: the window's entry is `shownPrefix` + `content`; the system log counts
    // `content` alone.
    void appendChatMessage(BridgeLogEntry::Kind kind, const QString& chatID, const QString& content,
                           const QString& shownPrefix = {});
    void clear();
    const QList<BridgeLogEntry>& entries() const { return m_entries; }

    // Gives the text with every secret removed; applied to each line before it is kept.
    void setRedactor(std::function<QString(QString)> redactor) { m_redactor = std::move(redactor); }
    QString redacted(QString text) const { return m_redactor ? m_redactor(std::move(text)) : text; }

signals:
    void appended(const corvane::BridgeLogEntry& entry);
    void cleared();

private:
    void keep(BridgeLogEntry::Kind kind, const QString& text, const QString& chatID, qsizetype contentStart);

    QList<BridgeLogEntry> m_entries;
    std::function<QString(QString)> m_redactor;
};

} // namespace corvane
