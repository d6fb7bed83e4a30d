#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvane {

// The multipart/form-data body of a document upload, assembled byte by byte: chat_id, then
// reply_to_message_id when given, then caption when not blank, then the document part, then the closing
// boundary line.

// "Corvane-" and a fresh random UUID in upper case, new for every upload.
QByteArray makeTelegramMultipartBoundary();

// The upload's content type by the local file's extension (lower-cased); octet-stream for anything else.
QString telegramUploadContentType(const QString& localPath);

// Field names and file names stand inside a quoted header parameter: a double quote, CR or LF in them is
// percent-escaped (as browsers do) so that a file name cannot end the header or add a form field.
QByteArray escapeMultipartHeaderValue(const QString& value);

struct TelegramMultipartDocument {
    QString chatID;
    std::optional<qint64> replyToMessageID;
    std::optional<QString> caption;
    QString fileName;
    QString contentType;
    QByteArray bytes;
};

QByteArray makeTelegramMultipartBody(const QByteArray& boundary, const TelegramMultipartDocument& document);

} // namespace corvane
