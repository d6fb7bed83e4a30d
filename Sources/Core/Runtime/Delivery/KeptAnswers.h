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
// What the bot's token keeps, oldest first. It stays kept until it is forgotten, piece by piece, as
// Telegram takes it: a start that cannot reach the chat leaves it for the next one.
QList<KeptAnswer> read(const QString& token);
// Forgets what of `done` the bot's token still keeps (the oldest of each text or message id in its chat);
// the file goes once nothing is left. Whatever a quit kept meanwhile stays.
void forget(const QString& token, const KeptAnswer& done);

} // namespace KeptAnswers

} // namespace corvane
