#pragma once

#include <QString>
#include <optional>
#include <variant>

namespace corvane {

// What a Bot API call can fail with. The description is the user-facing text that callers show and
// search (the runtime looks for Telegram's phrases in a failed edit's text), so `requestFailed` carries
// Telegram's description verbatim. No text ever contains the bot token.
class TelegramBotAPIError {
public:
    enum class Kind { requestFailed, badStatusCode, invalidToken, invalidURL, decodeFailed };

    static TelegramBotAPIError requestFailed(const QString& message) {
        return {Kind::requestFailed, message, 0};
    }
    // The exchange itself failed: no connection, a time-out, an answer cut short or never finished.
    // `requestMayHaveArrived`: the request went out (some of it at least) before the exchange failed, so
    // Telegram may have done what it asked; false only where it surely did not (no connection was made).
    static TelegramBotAPIError networkFailed(const QString& message, bool requestMayHaveArrived = true) {
        TelegramBotAPIError error{Kind::requestFailed, message, 0};
        error.m_network = true;
        error.m_mayHaveArrived = requestMayHaveArrived;
        return error;
    }
    // Telegram refused the call with an HTTP error status and said why.
    static TelegramBotAPIError refused(const QString& message, int status) {
        return {Kind::requestFailed, message, status};
    }
    // Telegram refused the call for now (HTTP 429) and said when to try again.
    static TelegramBotAPIError rateLimited(const QString& message, qint64 retryAfterSeconds) {
        TelegramBotAPIError error{Kind::requestFailed, message, 429};
        error.m_retryAfterSeconds = retryAfterSeconds;
        return error;
    }
    static TelegramBotAPIError badStatusCode(int status) { return {Kind::badStatusCode, {}, status}; }
    static TelegramBotAPIError invalidToken() { return {Kind::invalidToken, {}, 0}; }
    static TelegramBotAPIError invalidURL() { return {Kind::invalidURL, {}, 0}; }
    static TelegramBotAPIError decodeFailed() { return {Kind::decodeFailed, {}, 0}; }

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; } // requestFailed only
    // The HTTP status of a refused call (badStatusCode, refused, rateLimited); 0 otherwise.
    int statusCode() const { return m_statusCode; }
    // A refusal that asking again cannot change: the token names no bot (401) or no such bot (404), or
    // no request could be made of it at all.
    bool isPermanent() const;
    // Telegram knows no bot by this token (401, or 404 for one it cannot even read).
    bool isTokenRefused() const { return m_statusCode == 401 || m_statusCode == 404; }
    // A failure that asking again later can mend: no connection, a time-out or an answer cut short, a
    // server error (5xx), or a refusal for now (429). Telegram's other refusals (400, 403) stand.
    bool isPassing() const;
    std::optional<qint64> retryAfterSeconds() const { return m_retryAfterSeconds; }
    // A failed exchange whose request may have reached Telegram all the same: its fate is unknown, and a
    // message asked for may be in the chat although no answer said so.
    bool fateUnknown() const { return m_network && m_mayHaveArrived; }
    QString description() const;

    bool operator==(const TelegramBotAPIError&) const = default;

private:
    TelegramBotAPIError(Kind kind, QString message, int statusCode)
        : m_kind(kind), m_message(std::move(message)), m_statusCode(statusCode) {}

    Kind m_kind;
    QString m_message;
    int m_statusCode;
    std::optional<qint64> m_retryAfterSeconds;
    bool m_network = false;
    bool m_mayHaveArrived = false;
};

// A local file that an upload could not read. It is the file system's own failure, not the Bot API's.
struct TelegramLocalFileError {
    QString path;
    QString reason; // the platform's text
    QString description() const;
    bool operator==(const TelegramLocalFileError&) const = default;
};

// What sendDocument can fail with: the file could not be read (nothing was sent), or the call failed.
struct TelegramSendDocumentError {
    std::variant<TelegramLocalFileError, TelegramBotAPIError> reason;
    QString description() const;
};

} // namespace corvane
