/*
 * Answers a typed profile command or a tapped profile button with a freshly built profile list and
 * the side effects to apply. Both handlers look the profile up and end in profileListMessage,
 * which makes the text, the localisable text and the keyboard from the same data. Nothing here
 * stores the choice: it leaves as a SetWorkProfile side effect. A typed command is answered with a
 * new message, a tapped button by editing its panel.
 */
#include "Commands/ProfileFeature.h"

#include "Commands/CommandContext.h"
#include "Commands/FeatureOutputs.h"

#include <QStringList>

namespace corvane {

namespace {

using Presentation = BridgeCommandOutput::Presentation;

// The selected profile gets a "✓ " title and one shared key that takes the id as its argument; the
// others get a key built from the id, "profile.<id>.title". The plain title is the fallback in
// both cases, so the button has to be built before localizedTitle is set.
BridgeSurfaceButton profileButton(const WorkProfile& profile, const WorkProfile& selected) {
    const bool isSelected = profile.id == selected.id;
    BridgeSurfaceButton button =
        regularButton(isSelected ? QStringLiteral("✓ ") + profile.title : profile.title,
                      QStringLiteral("profile:select:") + profile.id);
    button.localizedTitle =
        isSelected ? BridgeLocalizedText{QStringLiteral("command.profile.button.selected"),
                                         {profile.id},
                                         button.title}
                   : BridgeLocalizedText{QStringLiteral("profile.") + profile.id + QStringLiteral(".title"),
                                         {},
                                         button.title};
    return button;
}

// Both callers pass a profile they have just found, so an unknown id never reaches SetWorkProfile.
// The same id serves as the mark and as the result, which keeps the "●", the "✓" and the "Selected
// profile:" line in agreement.
BridgeCommandOutput selectionOutput(const WorkProfile& profile, const CommandContext& context,
                                    Presentation presentation) {
    return commandOutput(
        ProfileFeature::profileListMessage(context, profile.id, ProfileFeature::Selected{profile.id}),
        {BridgeSideEffect::SetWorkProfile{profile.id}, BridgeSideEffect::ClearPendingInput{}}, profile.title,
        presentation);
}

} // namespace

bool ProfileFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::WorkProfiles>(command.value);
}

bool ProfileFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::WorkProfileSelect>(action.value);
}

QCoro::Task<CommandResult> ProfileFeature::handle(TelegramBridgeCommand command,
                                                  const CommandContext& context) {
    // The command is taken by value, so this pointer leads into the coroutine's own copy and stays
    // valid until it returns.
    const auto* profiles = std::get_if<TelegramBridgeCommand::WorkProfiles>(&command.value);
    if (!profiles)
        co_return std::optional<BridgeCommandOutput>();
    // A missing query and a blank one both give the bare list: no result line, and the mark on the
    // context's profile.
    const QString query = profiles->query.value_or(QString());
    if (query.trimmed().isEmpty())
        co_return commandOutput(profileListMessage(context, std::nullopt, std::nullopt),
                                {BridgeSideEffect::ClearPendingInput{}}, std::nullopt, Presentation::append);
    if (const auto profile = WorkProfile::matching(query))
        co_return selectionOutput(*profile, context, Presentation::append);
    // Without a match no SetWorkProfile is sent. The mark stays where it was, and the list ends
    // with "Unknown profile: " and the text as it was typed.
    co_return commandOutput(profileListMessage(context, std::nullopt, Unmatched{query}),
                            {BridgeSideEffect::ClearPendingInput{}}, std::nullopt, Presentation::append);
}

QCoro::Task<CommandResult> ProfileFeature::handle(CallbackAction action, const CommandContext& context) {
    const auto* select = std::get_if<CallbackAction::WorkProfileSelect>(&action.value);
    if (!select)
        co_return std::optional<BridgeCommandOutput>();
    // A button carries an id, not typed text, so it has to fit exactly instead of going through
    // matching.
    if (const auto profile = WorkProfile::withExactID(select->profileID))
        co_return selectionOutput(*profile, context, Presentation::edit);
    co_return commandOutput(profileListMessage(context, std::nullopt, Unmatched{select->profileID}),
                            {BridgeSideEffect::ClearPendingInput{}}, std::nullopt, Presentation::edit);
}

// Result has two alternatives, so once Selected is ruled out the text can be taken from Unmatched
// directly.
QString ProfileFeature::resultLine(const Result& result) {
    if (const auto* selected = std::get_if<Selected>(&result))
        return QStringLiteral("Selected profile: ") + WorkProfile::withID(selected->profileID).title;
    return QStringLiteral("Unknown profile: ") + std::get<Unmatched>(result).text;
}

BridgeSurfaceMessage ProfileFeature::profileListMessage(const CommandContext& context,
                                                        const std::optional<QString>& selectedID,
                                                        const std::optional<Result>& result) {
    // A stored id the catalogue no longer has shows the default profile as selected.
    const WorkProfile selected =
        WorkProfile::withID(selectedID ? selectedID : std::optional(context.bridge.selectedWorkProfile.id));

    QStringList lines;
    BridgeSurfaceButtonRows rows;
    // One pass adds both the line and the button row, so text and keyboard keep the same order of
    // profiles.
    for (const WorkProfile& profile : WorkProfile::all()) {
        lines.append((profile.id == selected.id ? QStringLiteral("●") : QStringLiteral("○")) +
                     QLatin1Char(' ') + profile.title + QStringLiteral(" (`") + profile.id +
                     QStringLiteral("`) — ") + profile.summary);
        rows.append({profileButton(profile, selected)});
    }

    QString text =
        QStringLiteral("# Work Profile\n\nSelected: ") + selected.title +
        QStringLiteral("\n\nA profile is a small Corvane-owned instruction set added only when this "
                       "profile is active. It does not modify AGENTS.md, CLAUDE.md, or project "
                       "memory.\n\n") +
        lines.join(QLatin1Char('\n'));
    // The list has one entry without a result and three with one: {current} for the bare list,
    // {id, "selected", id} after a choice, {current, "unknown", text} when nothing matched.
    // Translations depend on these positions.
    QStringList arguments{selected.id};
    if (result) {
        text += QStringLiteral("\n\n") + resultLine(*result);
        if (const auto* chosen = std::get_if<Selected>(&*result))
            arguments << QStringLiteral("selected") << chosen->profileID;
        else
            arguments << QStringLiteral("unknown") << std::get<Unmatched>(*result).text;
    }

    BridgeSurfaceMessage message = plainMessage(text);
    message.localizedText = BridgeLocalizedText{QStringLiteral("command.profile.list"), arguments, text};
    // The rows are moved out here and must not be read afterwards. The last button is labelled
    // "Close", but its action is still "ui:cancel".
    message.keyboard = BridgeSurfaceKeyboard{
        appendCancelButtonRow(std::move(rows), QStringLiteral("ui:cancel"), QStringLiteral("Close"))};
    return message;
}

} // namespace corvane
