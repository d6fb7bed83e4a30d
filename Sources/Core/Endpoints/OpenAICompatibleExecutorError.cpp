#include "Endpoints/OpenAICompatibleExecutorError.h"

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
    case Kind::streamFailed:
        return QStringLiteral("Local server stopped with an error: ") + text;
    }
    return text;
}

} // namespace corvane
