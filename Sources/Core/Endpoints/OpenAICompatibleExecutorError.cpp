/*
 * Puts a failed chat-completions run into the words a user reads, and reads how long a refusing
 * server asks to be left alone. description() switches on the error's kind, and that kind decides
 * which of the shared fields carry meaning, so an error should come from the factory for its kind
 * in the header. retryAfterMoment() touches no error object: it takes the header value and the
 * current moment as arguments and hands back an absolute time.
 */
#include "Endpoints/OpenAICompatibleExecutorError.h"

#include <QLocale>
#include <QTimeZone>

namespace corvane {

QString OpenAICompatibleExecutorError::description() const {
    switch (kind) {
    case Kind::invalidEndpoint:
        return QStringLiteral("Endpoint URL is not valid: ") + text;
    case Kind::requestFailed: {
        const QString body = text.trimmed();
        return QStringLiteral("Local server request failed (HTTP ") + QString::number(httpStatus) +
               QStringLiteral("): ") + (body.isEmpty() ? QStringLiteral("(empty body)") : body);
    }
    case Kind::malformedResponse:
        return QStringLiteral("Local server returned a malformed response: ") + text;
    case Kind::cancelled:
        return QStringLiteral("Local server request was cancelled.");
    case Kind::keyOverPlainHTTP:
        return QStringLiteral("The API key is not sent over plain http to ") + text +
               QStringLiteral(": use an https endpoint, or one on this machine.");
    case Kind::transport:
        return text;
    case Kind::unreachable:
        // The two-string arg() fills both places in one pass, so a percent sequence inside the
        // address is not mistaken for a place still to be filled.
        return QStringLiteral("The local server at %1 did not answer (%2). Is the server running at %1?")
            .arg(endpoint, text);
    case Kind::timedOut:
        return QStringLiteral("The request timed out: the local server at %1 sent nothing for %2 s. A large "
                              "model may still be loading; try again once the server answers.")
            .arg(endpoint)
            .arg(idleSeconds);
    case Kind::streamFailed:
        return QStringLiteral("Local server stopped with an error: ") + text;
    }
    // Every enumerator returns above; this covers a value outside the enumeration.
    return text;
}

std::optional<QDateTime> retryAfterMoment(const QByteArray& value, const QDateTime& now) {
    const QString text = QString::fromLatin1(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const qint64 seconds = text.toLongLong(&isNumber);
    // "120" gives the moment two minutes after now, while "-5" is a number too and gives nothing,
    // without being tried as a date.
    if (isNumber)
        return seconds >= 0 ? std::optional(now.addSecs(seconds)) : std::nullopt;
    // The HTTP date, or the C library's form an older server may still send; both are in GMT.
    static const char* const formats[] = {"ddd, dd MMM yyyy HH:mm:ss 'GMT'", "ddd MMM d HH:mm:ss yyyy"};
    for (const char* format : formats) {
        // The C library pads a one-digit day with a second space ("Nov  6"); simplified() makes it
        // one, as the format expects. The C locale keeps day and month names English on any
        // system.
        QDateTime moment = QLocale::c().toDateTime(text.simplified(), QLatin1String(format));
        if (!moment.isValid())
            continue;
        // The formats carry no zone, so the parsed clock time counts as local until here; this
        // keeps the clock reading and declares it UTC.
        moment.setTimeZone(QTimeZone::utc());
        return moment;
    }
    return std::nullopt;
}

} // namespace corvane
