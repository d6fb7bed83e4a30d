/*
 * Turns the JSON values sent by the page into typed calls on the callbacks given at construction.
 * Each slot checks the value's shape first and does nothing when it doesn't fit or its callback is
 * empty, so one malformed message leaves later ones unaffected.
 */
#include "Terminal/TerminalPageChannel.h"

#include <QJsonObject>
#include <cmath>
#include <optional>

namespace corvane {

namespace {

// JSON numbers arrive as doubles: 80.0 gives 80, while 80.5, a string or 2e15 gives nothing. The
// sign is kept, so a caller that needs a count of zero or more tests that itself.
std::optional<qint64> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Beyond this a double no longer converts safely; the session clamps far below it anyway.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 1e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

} // namespace

TerminalPageChannel::TerminalPageChannel(Handlers handlers, QObject* parent)
    : QObject(parent), m_handlers(std::move(handlers)) {}

void TerminalPageChannel::terminalInput(const QJsonValue& body) {
    if (body.isString() && m_handlers.input)
        m_handlers.input(body.toString().toUtf8());
}

void TerminalPageChannel::terminalResize(const QJsonValue& body) {
    if (!body.isObject() || !m_handlers.resize)
        return;
    const QJsonObject size = body.toObject();
    const auto columns = wholeNumber(size.value(QStringLiteral("cols")));
    const auto rows = wholeNumber(size.value(QStringLiteral("rows")));
    if (columns && rows)
        m_handlers.resize(*columns, *rows);
}

void TerminalPageChannel::terminalWritten(const QJsonValue& body) {
    const auto characters = wholeNumber(body);
    if (characters && *characters >= 0 && m_handlers.written)
        m_handlers.written(*characters);
}

void TerminalPageChannel::terminalLeave(const QJsonValue& body) {
    // A value that isn't a string becomes an empty one here and matches neither word.
    const QString direction = body.toString();
    if (m_handlers.leave && (direction == QLatin1String("forward") || direction == QLatin1String("backward")))
        m_handlers.leave(direction == QLatin1String("forward"));
}

} // namespace corvane
