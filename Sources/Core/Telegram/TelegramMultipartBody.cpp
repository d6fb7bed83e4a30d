/*
 * Assembles the upload body for one document. The caller makes a boundary, picks a content type
 * from the path and passes both to the body builder, which writes the text fields first and the
 * file last. The same boundary has to be named in the request's Content-Type header, or the server
 * cannot split the parts.
 */
#include "Telegram/TelegramMultipartBody.h"

#include <QFileInfo>
#include <QUuid>

namespace corvane {

QByteArray makeTelegramMultipartBoundary() {
    // The document's bytes are not searched for the boundary; its randomness is what keeps the two
    // from colliding.
    return "Corvane-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
}

QString telegramUploadContentType(const QString& localPath) {
    const QString name = QFileInfo(localPath).fileName();
    // Only the part after the last dot counts: "photo.JPG" gives "jpg", while "backup.tar.gz"
    // gives "gz" and falls through to octet-stream.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (extension == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (extension == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (extension == QLatin1String("pdf"))
        return QStringLiteral("application/pdf");
    if (extension == QLatin1String("json"))
        return QStringLiteral("application/json");
    if (extension == QLatin1String("txt") || extension == QLatin1String("log"))
        return QStringLiteral("text/plain");
    if (extension == QLatin1String("csv"))
        return QStringLiteral("text/csv");
    if (extension == QLatin1String("zip"))
        return QStringLiteral("application/zip");
    return QStringLiteral("application/octet-stream");
}

QByteArray escapeMultipartHeaderValue(const QString& value) {
    QByteArray escaped = value.toUtf8();
    escaped.replace('"', "%22");
    escaped.replace('\r', "%0D");
    escaped.replace('\n', "%0A");
    return escaped;
}

namespace {

void appendTextPart(QByteArray& body, const QByteArray& boundary, const QString& name, const QString& value) {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + escapeMultipartHeaderValue(name) + "\"\r\n";
    body += "\r\n";
    // The closing CRLF puts the next boundary at the start of a line, as the format requires.
    body += value.toUtf8() + "\r\n";
}

} // namespace

QByteArray makeTelegramMultipartBody(const QByteArray& boundary, const TelegramMultipartDocument& document) {
    QByteArray body;
    // The extra 1024 bytes are for the headers and text fields; a longer caption just makes the
    // buffer grow.
    body.reserve(document.bytes.size() + 1024);
    appendTextPart(body, boundary, QStringLiteral("chat_id"), document.chatID);
    if (document.replyToMessageID)
        appendTextPart(body, boundary, QStringLiteral("reply_to_message_id"),
                       QString::number(*document.replyToMessageID));
    // Trimming serves the blank test only; the caption itself goes out with its spaces.
    if (document.caption && !document.caption->trimmed().isEmpty())
        appendTextPart(body, boundary, QStringLiteral("caption"), *document.caption);
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"document\"; filename=\"" +
            escapeMultipartHeaderValue(document.fileName) + "\"\r\n";
    body += "Content-Type: " + document.contentType.toUtf8() + "\r\n";
    body += "\r\n";
    body += document.bytes;
    // This CRLF belongs to the boundary that follows, so the received file does not gain two
    // bytes.
    body += "\r\n";
    body += "--" + boundary + "--\r\n";
    return body;
}

} // namespace corvane
