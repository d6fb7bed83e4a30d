/*
 * Turns the stored bot token and chat id into the tile's two texts, with the token shortened
 * before it enters the detail. Both inputs are trimmed first, so one of blanks alone counts as
 * missing.
 */
#include "Sidebar/TelegramTileState.h"

#include "Localization/LocalizedText.h"

#include <QTextBoundaryFinder>
#include <QVector>

namespace corvane {
namespace {

// The starts of the user-perceived characters of `text`, and its length as the last entry.
QVector<qsizetype> graphemeBoundaries(const QString& text) {
    // The finder starts at 0 and moves before it reports, so 0 is no entry: "abc" gives 1, 2, 3
    // and an empty text gives nothing. Entry i is thus where character i ends.
    QVector<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype position = finder.toNextBoundary(); position != -1; position = finder.toNextBoundary())
        boundaries << position;
    return boundaries;
}

} // namespace

QString TelegramTileState::maskedToken(const QString& trimmedToken) {
    const QVector<qsizetype> ends = graphemeBoundaries(trimmedToken);
    const qsizetype count = ends.size();
    // Six characters at the head and four at the tail would show all of a ten-character token;
    // from eleven on at least one stays hidden.
    if (count < 11)
        return localizedText(QStringLiteral("sidebar.configured"));
    // With twelve plain letters, ends[5] is 6 and ends[7] is 8: the first six and last four show,
    // and two are left out.
    const qsizetype headEnd = ends[5];
    const qsizetype tailStart = ends[count - 5];
    return trimmedToken.left(headEnd) + QStringLiteral("...") + trimmedToken.mid(tailStart);
}

TelegramTileState TelegramTileState::from(const QString& botToken, const QString& chatID, bool isRunning,
                                          bool hasError) {
    const QString token = botToken.trimmed();
    const QString chat = chatID.trimmed();
    TelegramTileState state;
    state.isConfigured = !token.isEmpty() && !chat.isEmpty();
    // An error outranks the running flag.
    if (state.isConfigured)
        state.value = localizedText(hasError    ? QStringLiteral("sidebar.telegram.notConnected")
                                    : isRunning ? QStringLiteral("sidebar.telegram.connected")
                                                : QStringLiteral("sidebar.telegram.ready"));
    else
        state.value = localizedText(QStringLiteral("sidebar.telegram.setup"));
    // The token is tested first, so a chat id without a token also reads as not configured.
    if (token.isEmpty())
        state.detail = localizedText(QStringLiteral("sidebar.telegram.notConfigured"));
    else if (chat.isEmpty())
        state.detail = localizedText(QStringLiteral("sidebar.telegram.tokenOnly"));
    else
        state.detail = localizedText(QStringLiteral("sidebar.telegram.configured"), QStringLiteral("App"),
                                     {maskedToken(token), chat});
    return state;
}

} // namespace corvane
