/*
 * Answers the Telegram settings command, its buttons and the values typed after them, each with a
 * message plus a list of side effects. No setting is changed here: a checked value leaves as a
 * setter effect for the runtime to apply. Pressing a field's button records that field as pending
 * input, and the next text comes back with it to be checked. A good value clears the pending input
 * and shows the panel again, while a bad one sets the same field pending once more. Panel and
 * prompt carry both an English text and a key with arguments for translation, which have to be
 * changed together.
 */
#include "Commands/TelegramSettingsFeature.h"

#include "Commands/CommandContext.h"
#include "Commands/FeatureOutputs.h"
#include "Platform/GraphemeText.h"
#include "Vocabulary/BridgeSlashCommand.h"

#include <QRegularExpression>
#include <QStringList>
#include <charconv>
#include <cmath>

namespace corvane {

namespace {

using Presentation = BridgeCommandOutput::Presentation;
using Field = TelegramSettingsFeature::Field;
using Outcome = TelegramSettingsFeature::Outcome;
using Report = TelegramSettingsFeature::Report;

// Points at string literals, which live as long as the program, so the struct can be returned by
// value without owning anything.
struct FieldTexts {
    const char* title;
    const char* prompt;
};

FieldTexts textsOf(Field field) {
    switch (field) {
    case Field::botToken:
        return {"Bot Token", "Send Telegram bot token. Send '-' to clear."};
    case Field::chatID:
        return {"Chat ID", "Send Telegram chat ID. Send '-' to clear."};
    case Field::botUsername:
        return {"Bot Username", "Send Telegram bot username without @. Send '-' to clear."};
    case Field::allowedUserID:
        return {"Allowed User ID", "Send allowed Telegram user ID as an integer. Send '-' to clear."};
    case Field::pollingInterval:
        return {"Polling", "Send polling interval in seconds (2-60)."};
    }
    // Reached when the value matches no case, so a field added to the enum without its texts would
    // show an empty title and prompt.
    return {"", ""};
}

// These names are sent as the first argument of the localized texts, not shown in the English
// ones; renaming one changes what a translation has to match.
QString outcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::botTokenCleared:
        return QStringLiteral("botTokenCleared");
    case Outcome::botTokenUpdated:
        return QStringLiteral("botTokenUpdated");
    case Outcome::chatIDCleared:
        return QStringLiteral("chatIDCleared");
    case Outcome::chatIDUpdated:
        return QStringLiteral("chatIDUpdated");
    case Outcome::botUsernameCleared:
        return QStringLiteral("botUsernameCleared");
    case Outcome::botUsernameUpdated:
        return QStringLiteral("botUsernameUpdated");
    case Outcome::allowedUserIDCleared:
        return QStringLiteral("allowedUserIDCleared");
    case Outcome::allowedUserIDUpdated:
        return QStringLiteral("allowedUserIDUpdated");
    case Outcome::allowedUserIDInvalid:
        return QStringLiteral("allowedUserIDInvalid");
    case Outcome::pollingInvalid:
        return QStringLiteral("pollingInvalid");
    case Outcome::pollingUpdated:
        return QStringLiteral("pollingUpdated");
    }
    return {};
}

// Gives two entries in every case, blank when there is no report, so that the arguments appended
// after them keep their positions. A polling update to 5 seconds gives "pollingUpdated" and "5"; a
// cleared token gives "botTokenCleared" and an empty string.
QStringList outcomeArguments(const std::optional<Report>& report) {
    if (!report)
        return {QString(), QString()};
    return {outcomeName(report->outcome),
            report->outcome == Outcome::pollingUpdated ? QString::number(report->seconds) : QString()};
}

// The callback data and the translation key both end in the field's own name, while the English
// title serves as the fallback text.
BridgeSurfaceButton fieldButton(Field field) {
    const QString title = QString::fromUtf8(textsOf(field).title);
    BridgeSurfaceButton button = regularButton(title, QStringLiteral("telegram:edit:") + toString(field));
    button.localizedTitle =
        BridgeLocalizedText{QStringLiteral("command.telegram.field.") + toString(field), {}, title};
    return button;
}

// Puts the outcome line and a blank line above the body; without a report the body stays as it is.
QString headed(const std::optional<Report>& report, const QString& body) {
    return report ? TelegramSettingsFeature::outcomeText(*report) + QStringLiteral("\n\n") + body : body;
}

// A signed 64-bit decimal integer and nothing else: no blanks, no grouping, no exponent.
bool isInteger64(const QString& text) {
    // Tests the shape alone, and [0-9] admits ASCII digits only. The range is left to the
    // conversion below, which reports failure on overflow: 9223372036854775807 passes,
    // 9223372036854775808 does not.
    static const QRegularExpression shape(QStringLiteral("^[+-]?[0-9]+$"));
    if (!shape.match(text).hasMatch())
        return false;
    bool ok = false;
    text.toLongLong(&ok, 10);
    return ok;
}

// The number a C-locale decimal conversion reads from the whole text, or none when anything is left.
std::optional<double> decimalNumber(const QString& text) {
    QByteArray bytes = text.toUtf8();
    // std::from_chars accepts a minus sign but no plus, so one leading plus is dropped: "+5" reads
    // as 5. With "+-5" or "++5" the plus stays and the conversion fails, where dropping it from
    // "+-5" would have let it through as -5.
    if (bytes.startsWith('+') && !bytes.startsWith("+-") && !bytes.startsWith("++"))
        bytes.remove(0, 1);
    double value = 0;
    const char* end = bytes.constData() + bytes.size();
    const auto [stop, error] = std::from_chars(bytes.constData(), end, value);
    // The conversion stops at the first character it cannot use, so the end must be reached as
    // well: "2.5" gives 2.5, while "5s" and "2,5" give none. "nan" and "inf" are read as numbers,
    // which leaves the range check to the caller.
    if (error != std::errc() || stop != end || bytes.isEmpty())
        return std::nullopt;
    return value;
}

// Drops the fraction towards zero, so 2.9 shows as 2. The bound lies just under the largest
// qint64, about 9.22e18, because converting a double outside the integer's range is undefined
// behaviour.
qint64 wholeSeconds(double seconds) {
    // A stored value this command never writes (not finite, or beyond any sane interval) shows as 0.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.2e18)
        return 0;
    return qint64(std::trunc(seconds));
}

// Carries no side effects, so a refused request leaves both the settings and any pending input as
// they were.
BridgeCommandOutput refusal() {
    return commandOutput(plainMessage(QString::fromUtf8(TelegramSettingsFeature::refusalText)), {},
                         std::nullopt, Presentation::append);
}

// The way out for an accepted value: the pending input is cleared along with the setter, so later
// text is not taken as another value for the same field.
BridgeCommandOutput answerRoot(const BridgeConfig& config, Report report, BridgeSideEffect setter) {
    return commandOutput(TelegramSettingsFeature::rootMessage(config, report),
                         {BridgeSideEffect::ClearPendingInput{}, std::move(setter)}, std::nullopt,
                         Presentation::append);
}

// The way out for a refused value: no setter is sent, so the stored setting stays, and the field
// is made pending again so that the next text is another try.
BridgeCommandOutput askAgain(Field field, Outcome outcome) {
    return commandOutput(TelegramSettingsFeature::inputPromptMessage(field, Report{outcome}),
                         {BridgeSideEffect::SetPendingInput{PendingInput::TelegramSettings{field}}},
                         std::nullopt, Presentation::append);
}

} // namespace

bool TelegramSettingsFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::Telegram>(command.value);
}

// The callback handler below relies on this list. Its last branch has no test of its own, so an
// action added here needs its own branch there or it gets the BotFather template.
bool TelegramSettingsFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::TelegramSettingsEdit>(action.value) ||
           std::holds_alternative<CallbackAction::TelegramSettingsRoot>(action.value) ||
           std::holds_alternative<CallbackAction::TelegramSettingsBotFatherTemplate>(action.value);
}

QCoro::Task<CommandResult> TelegramSettingsFeature::handle(TelegramBridgeCommand command,
                                                           const CommandContext& context) {
    // An empty optional says that this feature gives no output for the command.
    if (!canHandle(command))
        co_return std::optional<BridgeCommandOutput>();
    if (context.surface != BridgeCommandSurface::app)
        co_return refusal();
    // Opening the panel by command drops a value still being waited for; returning to it by
    // button, further down, sends no side effects.
    co_return commandOutput(rootMessage(context.config, std::nullopt),
                            {BridgeSideEffect::ClearPendingInput{}}, std::nullopt, Presentation::append);
}

QCoro::Task<CommandResult> TelegramSettingsFeature::handle(CallbackAction action,
                                                           const CommandContext& context) {
    if (!canHandle(action))
        co_return std::optional<BridgeCommandOutput>();
    if (context.surface != BridgeCommandSurface::app)
        co_return refusal();
    // The prompt replaces the panel in place, and the field stored with the pending input is what
    // later tells the typed text's meaning.
    if (const auto* edit = std::get_if<CallbackAction::TelegramSettingsEdit>(&action.value))
        co_return commandOutput(
            inputPromptMessage(edit->field, std::nullopt),
            {BridgeSideEffect::SetPendingInput{PendingInput::TelegramSettings{edit->field}}},
            QString::fromUtf8(textsOf(edit->field).title), Presentation::edit);
    if (std::holds_alternative<CallbackAction::TelegramSettingsRoot>(action.value))
        co_return commandOutput(rootMessage(context.config, std::nullopt), {}, QStringLiteral("Telegram"),
                                Presentation::edit);
    BridgeSurfaceMessage message =
        plainMessage(QStringLiteral("Copy the next message into BotFather after /setcommands."));
    // The command list goes out as a follow-up text of its own, one command a line, so it can be
    // copied whole without the instruction above it.
    message.followUpTexts = {botFatherCommandLines().join(QLatin1Char('\n'))};
    co_return commandOutput(std::move(message), {}, QStringLiteral("BotFather template"),
                            Presentation::append);
}

QCoro::Task<CommandResult> TelegramSettingsFeature::handlePendingInput(PendingInput pending, QString text,
                                                                       const CommandContext& context) {
    const auto* settings = std::get_if<PendingInput::TelegramSettings>(&pending.value);
    if (!settings)
        co_return std::optional<BridgeCommandOutput>();
    if (context.surface != BridgeCommandSurface::app)
        co_return refusal();

    const QString trimmed = text.trimmed();
    // A lone "-" becomes the empty string, which the text fields and the user ID below treat as a
    // request to clear. A blank reply ends up the same way.
    const QString value = trimmed == QLatin1String("-") ? QString() : trimmed;
    const BridgeConfig& config = context.config;
    using E = BridgeSideEffect;
    switch (settings->field) {
    case Field::botToken:
        co_return answerRoot(config, {value.isEmpty() ? Outcome::botTokenCleared : Outcome::botTokenUpdated},
                             E::SetTelegramBotToken{value});
    case Field::chatID:
        co_return answerRoot(config, {value.isEmpty() ? Outcome::chatIDCleared : Outcome::chatIDUpdated},
                             E::SetTelegramChatID{value});
    case Field::botUsername:
        co_return answerRoot(config,
                             {value.isEmpty() ? Outcome::botUsernameCleared : Outcome::botUsernameUpdated},
                             E::SetTelegramBotUsername{value});
    case Field::allowedUserID:
        // Empty skips the integer check, since it means clear. A valid ID is handed on as the
        // typed text and not as a number, so "+5" keeps its sign; "12a" brings the prompt back.
        if (!value.isEmpty() && !isInteger64(value))
            co_return askAgain(Field::allowedUserID, Outcome::allowedUserIDInvalid);
        co_return answerRoot(
            config, {value.isEmpty() ? Outcome::allowedUserIDCleared : Outcome::allowedUserIDUpdated},
            E::SetTelegramAllowedUserID{value});
    case Field::pollingInterval: {
        // "-" clears nothing here: the interval always has a value.
        const auto seconds = decimalNumber(trimmed);
        // Written as a negated range so that NaN is refused: each comparison with NaN is false,
        // and a test for "below 2 or above 60" would let it pass. Both ends are allowed, so 2 and
        // 60 are accepted and 1.9 is not.
        if (!seconds || !(*seconds >= 2 && *seconds <= 60))
            co_return askAgain(Field::pollingInterval, Outcome::pollingInvalid);
        // The setter gets the exact number while the report gets whole seconds: after "2.5" the
        // interval sent is 2.5 and the line says 2s.
        co_return answerRoot(config, {Outcome::pollingUpdated, wholeSeconds(*seconds)},
                             E::SetTelegramPollingInterval{*seconds});
    }
    }
    co_return std::optional<BridgeCommandOutput>();
}

// The English line for a report; `seconds` is read for a polling update alone, so the other
// outcomes can leave it at 0.
QString TelegramSettingsFeature::outcomeText(const Report& report) {
    switch (report.outcome) {
    case Outcome::botTokenCleared:
        return QStringLiteral("Telegram bot token cleared.");
    case Outcome::botTokenUpdated:
        return QStringLiteral("Telegram bot token updated.");
    case Outcome::chatIDCleared:
        return QStringLiteral("Chat ID cleared.");
    case Outcome::chatIDUpdated:
        return QStringLiteral("Chat ID updated.");
    case Outcome::botUsernameCleared:
        return QStringLiteral("Bot username cleared.");
    case Outcome::botUsernameUpdated:
        return QStringLiteral("Bot username updated.");
    case Outcome::allowedUserIDCleared:
        return QStringLiteral("Allowed User ID cleared.");
    case Outcome::allowedUserIDUpdated:
        return QStringLiteral("Allowed User ID updated.");
    case Outcome::allowedUserIDInvalid:
        return QStringLiteral("Allowed User ID must be an integer. Send '-' to clear.");
    case Outcome::pollingInvalid:
        return QStringLiteral("Polling interval must be between 2 and 60 seconds.");
    case Outcome::pollingUpdated:
        return QStringLiteral("Polling interval updated to %1s.").arg(report.seconds);
    }
    return {};
}

// Works on whole user-visible characters, so a cut never splits one. The limit of 10 is the 6
// leading plus the 4 trailing characters a mask shows; a 20-character token shows those and hides
// the 10 between them.
TelegramSettingsFeature::TokenDisplay TelegramSettingsFeature::tokenDisplay(const QString& token) {
    const QString trimmed = token.trimmed();
    if (trimmed.isEmpty())
        return {TokenState::notSet, {}};
    // A short token would be mostly shown by its two ends; it is only said to be there.
    if (graphemeCountUpTo(trimmed, 11) <= 10)
        return {TokenState::configured, {}};
    return {TokenState::masked,
            firstGraphemes(trimmed, 6) + QStringLiteral("...") + lastGraphemes(trimmed, 4)};
}

// "my_bot" becomes "@my_bot" and "@my_bot" stays as it is. An empty name stays empty instead of
// turning into a lone "@", which lets the panel show "not set".
QString TelegramSettingsFeature::usernameDisplay(const QString& username) {
    const QString trimmed = username.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('@')))
        return trimmed;
    return QLatin1Char('@') + trimmed;
}

// Builds the panel from the given configuration. The token enters it just as a state and a masked
// text, so neither the English text nor the translation arguments hold the full value of a masked
// or merely configured token.
BridgeSurfaceMessage TelegramSettingsFeature::rootMessage(const BridgeConfig& config,
                                                          const std::optional<Report>& report) {
    const TokenDisplay token = tokenDisplay(config.botToken);
    const QString chatID = config.chatID.trimmed();
    const QString username = usernameDisplay(config.botUsername);
    // Tests whether an ID is present and not whether it is zero, so a stored 0 shows as "0" and a
    // missing one as "not set".
    const QString userID = config.allowedUserID ? QString::number(*config.allowedUserID) : QString();
    const QString seconds = QString::number(wholeSeconds(config.pollingInterval));
    const auto orNotSet = [](const QString& value) {
        return value.isEmpty() ? QStringLiteral("not set") : value;
    };

    QString tokenText = token.maskedText;
    QString tokenStateName = QStringLiteral("masked");
    if (token.state == TokenState::notSet) {
        tokenText = QStringLiteral("not set");
        tokenStateName = QStringLiteral("notSet");
    } else if (token.state == TokenState::configured) {
        tokenText = QStringLiteral("configured");
        tokenStateName = QStringLiteral("configured");
    }

    const QString body =
        QStringList{
            QStringLiteral("Telegram bridge setup:"),
            QStringLiteral("Bot token: ") + tokenText,
            QStringLiteral("Chat ID: ") + orNotSet(chatID),
            QStringLiteral("Bot username: ") + orNotSet(username),
            QStringLiteral("Allowed user ID: ") + orNotSet(userID),
            QStringLiteral("Polling interval: ") + seconds + QStringLiteral("s"),
            QString(),
            // The window has no control that starts or stops the bridge: the road that works is named.
            QStringLiteral(
                "The window starts its bridge only when opened with --start-bridge "
                "(build/bin/Corvane --start-bridge) or with telegram.autoStartBridge set to true "
                "in the settings file: once the token and chat ID are set, or after a change, quit "
                "Corvane and open it that way."),
            QStringLiteral("Use /chat_info in Telegram to discover chat_id."),
        }
            .join(QLatin1Char('\n'));
    const QString text = headed(report, body);

    BridgeSurfaceMessage message = plainMessage(text);
    // The arguments have fixed places: outcome, its seconds, token state, masked token, chat ID,
    // username, user ID, interval. Unset values go in as empty strings; the words "not set" belong
    // to the English text, so a translation has to supply its own.
    message.localizedText =
        BridgeLocalizedText{QStringLiteral("command.telegram.root"),
                            outcomeArguments(report) << tokenStateName << token.maskedText << chatID
                                                     << username << userID << seconds,
                            text};
    BridgeSurfaceButton botFather =
        regularButton(QStringLiteral("BotFather Commands"), QStringLiteral("telegram:botfather"));
    botFather.localizedTitle =
        BridgeLocalizedText{QStringLiteral("command.telegram.button.botFather"), {}, botFather.title};
    // Each inner list is one row of buttons. The closing row uses the same "ui:cancel" action as
    // the input prompt, under the label "Close".
    message.keyboard = BridgeSurfaceKeyboard{
        appendCancelButtonRow({{fieldButton(Field::botToken)},
                               {fieldButton(Field::chatID), fieldButton(Field::botUsername)},
                               {fieldButton(Field::allowedUserID), fieldButton(Field::pollingInterval)},
                               {botFather}},
                              QStringLiteral("ui:cancel"), QStringLiteral("Close"))};
    return message;
}

// Used both for the first question and for a repeat after a bad value, when the report puts the
// reason above the prompt. The field's name is the third argument, after the two reserved for the
// outcome.
BridgeSurfaceMessage TelegramSettingsFeature::inputPromptMessage(Field field,
                                                                 const std::optional<Report>& report) {
    const QString text = headed(report, QString::fromUtf8(textsOf(field).prompt));
    BridgeSurfaceMessage message = plainMessage(text);
    message.localizedText = BridgeLocalizedText{QStringLiteral("command.telegram.input"),
                                                outcomeArguments(report) << toString(field), text};
    // The value arrives as typed text, so cancelling is the one button needed.
    message.keyboard = BridgeSurfaceKeyboard{
        appendCancelButtonRow({}, QStringLiteral("ui:cancel"), QStringLiteral("Cancel"))};
    return message;
}

} // namespace corvane
