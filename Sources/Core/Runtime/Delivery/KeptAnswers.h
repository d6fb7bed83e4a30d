#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace corvane {

// What a quit left undone in a chat because Telegram was unreachable, or slow, until the program ended:
// messages not delivered, and live messages of ended runs still shown. Kept in the data folder per bot so
// that the next start delivers the one and deletes the other.
struct KeptAnswer {
    QString chatID;
    QStringList texts;          // in the order they were to be sent
    QList<qint64> liveMessages; // to be deleted
};

namespace KeptAnswers {

// Adds `answers` to what the bot's token keeps; nothing is written for none.
void keep(const QString& token, const QList<KeptAnswer>& answers);
// What the bot's token keeps, oldest first; the file goes with it.
QList<KeptAnswer> take(const QString& token);

} // namespace KeptAnswers

} // namespace corvane
