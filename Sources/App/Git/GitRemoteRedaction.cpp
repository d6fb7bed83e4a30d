#include "Git/GitRemoteRedaction.h"

#include <QRegularExpression>

namespace corvane {

QString redactRemoteCredentials(const QString& text) {
    // One per thread: snapshots are read on several at once.
    thread_local const QRegularExpression address(
        QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.-]*)://([^/?#@\s'"<>]+)@)"));
    const QString hidden = QStringLiteral("***");
    if (!text.contains(QLatin1Char('@')))
        return text;
    QString result;
    qsizetype copied = 0;
    auto matches = address.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString scheme = match.captured(1);
        const QString userInfo = match.captured(2);
        const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
        QString shown;
        if (colon >= 0)
            shown = userInfo.left(colon) + QLatin1Char(':') + hidden;
        else if (scheme.startsWith(QLatin1String("http"), Qt::CaseInsensitive) ||
                 scheme.startsWith(QLatin1String("ftp"), Qt::CaseInsensitive))
            shown = hidden;
        else
            continue;
        result += QStringView(text).mid(copied, match.capturedStart(2) - copied);
        result += shown;
        copied = match.capturedEnd(2);
    }
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

} // namespace corvane
