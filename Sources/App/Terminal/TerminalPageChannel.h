#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QObject>
#include <functional>

namespace corvane {

// The one object the terminal page sees on its web channel. The page is our own, but what it sends is
// still checked: anything but a text for input, or whole numbers for a size or a count, is dropped. Only
// the message slots are public; what they lead to is set by the view through plain callbacks.
class TerminalPageChannel : public QObject {
    Q_OBJECT

public:
    static inline const QString kObjectName = QStringLiteral("terminalHost");

    struct Handlers {
        std::function<void(const QByteArray& bytes)> input;
        std::function<void(qint64 columns, qint64 rows)> resize;
        std::function<void(qint64 characters)> written;
        std::function<void(bool forward)> leave;
    };

    explicit TerminalPageChannel(Handlers handlers, QObject* parent = nullptr);

public slots:
    // What the user typed or pasted: a string.
    void terminalInput(const QJsonValue& body);
    // The emulator's size in cells: {"cols": integer, "rows": integer}.
    void terminalResize(const QJsonValue& body);
    // The emulator has taken one write of this many UTF-16 code units: a whole number.
    void terminalWritten(const QJsonValue& body);
    // The user pressed the key that leaves the terminal: "forward" or "backward".
    void terminalLeave(const QJsonValue& body);

private:
    Handlers m_handlers;
};

} // namespace corvane
