#pragma once

#include "Platform/CancellationFlag.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// How a question ends when the person at the terminal answers it with none of its options and no text
// (an empty line, Ctrl-C, a word no option has): an agent's gets the cancel decision, a script is told
// that no answer was given.
inline const QString noMatchCancelledText = QStringLiteral("No match — cancelled.");
inline const QString scriptQuestionCancelledText =
    QStringLiteral("Cancelled: the script was told that no answer was given.");

// An agent's approval request or question, or a script's, as the terminal asks it: numbered options, and a
// typed answer when the request takes one (it names the key the text is filed under).
struct CLIDecisionRequest {
    struct Option {
        QString id;
        QString title;
    };
    QString title;
    QString message;
    QList<Option> options;
    std::optional<QString> textInputKey;
    // Raised when the request ended elsewhere (a tap in the chat's copy, its run's end, /cancel, the
    // quit): the terminal stops waiting, so the next line typed is not taken as an answer to a question
    // that is gone.
    CancellationFlag answeredElsewhere{};
};

// What the person at the terminal chose: an option, a text, or to decline (`cancel`); `ended` when the
// prompt gave up without their answer (the question ended elsewhere, or there is no terminal to ask).
struct CLIDecisionAnswer {
    enum class Kind { option, text, cancel, ended };
    Kind kind = Kind::cancel;
    qsizetype optionIndex = -1; // for `option`
    QString text{};             // for `text`: the trimmed answer

    bool operator==(const CLIDecisionAnswer&) const = default;
};

// The block printed before the answer is read, one entry per line.
QStringList cliDecisionPromptLines(const CLIDecisionRequest& request);
// Its last line, which says what to type.
QString cliDecisionAnswerPromptLine(const CLIDecisionRequest& request);

// A reply's buttons that the terminal asks as a question of its own, answered by number as its other
// questions are: a usage limit's recovery offer, whose buttons act on the offer whatever front taps them,
// and the local endpoints' panel (its presets, Custom and each registered endpoint's Use). Each option's
// id is its button's action. Nothing for any other reply.
std::optional<CLIDecisionRequest> cliOfferRequest(const BridgeSurfaceMessage& reply);
// The lines printed under the reply that asks it.
QStringList cliOfferPromptLines(const CLIDecisionRequest& request);

// A whole number from 1 to the number of options picks that option; otherwise the first option whose id
// or title equals the answer, or whose title begins with it, ignoring case; otherwise a non-empty answer
// that is no command is the typed reply when the request takes one, and anything else (an empty answer
// too) cancels.
CLIDecisionAnswer matchCLIDecisionAnswer(const CLIDecisionRequest& request, const QString& answer);

} // namespace corvane
