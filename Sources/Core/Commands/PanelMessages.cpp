/*
 * Builds the panels that list, select and remove projects and scripts. Each public function
 * assembles English lines and button rows, then hands them to panelMessage, which pairs the text
 * with a localization key and its arguments and has the keyboard finished with standard titles and
 * a Cancel row. Paging is the caller's work: the lists passed in are shown whole, and the page
 * numbers, the offset and the navigation actions are taken as given. Nothing is kept between calls
 * except constants.
 */
#include "Commands/PanelMessages.h"

#include "Commands/PanelButtons.h"

#include <QStringList>
#include <QUuid>
#include <algorithm>

namespace corvane {

namespace {

// Limits the name alone; numbers, icons, marks and scopes are added around the shortened name.
constexpr int buttonTitleLimit = 28;
const QString cancelAction = QStringLiteral("ui:cancel");
const QString cancelTitle = QStringLiteral("Cancel");
const QString indent = QStringLiteral("   ");

BridgeSurfaceButton button(const QString& title, const QString& action,
                           BridgeSurfaceButton::Role role = BridgeSurfaceButton::Role::regular) {
    return BridgeSurfaceButton{title, action, role, std::nullopt};
}

QString number(qint64 value) {
    return QString::number(value);
}

// The standard buttons get their keys before the Cancel row is added, so Cancel has none.
BridgeSurfaceKeyboard panelKeyboard(BridgeSurfaceButtonRows rows) {
    return BridgeSurfaceKeyboard{
        appendCancelButtonRow(localizedPanelKeyboardRows(std::move(rows)), cancelAction, cancelTitle)};
}

// The English text is used twice, as the message text and as the text stored with the key. The
// arguments are positional, so adding or reordering one also affects whatever text belongs to that
// key.
BridgeSurfaceMessage panelMessage(const QString& text, const QString& key, const QStringList& arguments,
                                  BridgeSurfaceButtonRows rows) {
    BridgeSurfaceMessage message;
    message.text = text;
    message.localizedText = BridgeLocalizedText{key, arguments, text};
    message.keyboard = panelKeyboard(std::move(rows));
    return message;
}

// The leading space is part of the mark, so it can be appended directly and an unselected project
// gets no trailing blank.
QString selectionMark(const BridgeProjectOption& option) {
    return option.isSelected ? QStringLiteral(" *") : QString();
}

// Requires storedProjectID to be set, since it is dereferenced without a test here; both callers
// check it first. The UUID is written in upper case without braces, and that form becomes part of
// the button actions.
QString storedIDText(const BridgeProjectOption& option) {
    return option.storedProjectID->toString(QUuid::WithoutBraces).toUpper();
}

// Looks at the isStored flag, which is separate from storedProjectID: an option may have the flag
// without an id, and the removal panel handles that case.
bool anyStored(const QList<BridgeProjectOption>& options) {
    return std::any_of(options.begin(), options.end(),
                       [](const BridgeProjectOption& option) { return option.isStored; });
}

// "<n>. <name>[ *]" and "   <path>" per project: the argument of the project keys.
QString projectListText(const QList<BridgeProjectOption>& options, qint64 indexOffset) {
    // With an offset of 10, the first option becomes "11. name", plus " *" if selected, and its
    // path on an indented second line. No options give an empty string.
    QStringList entries;
    for (qsizetype place = 0; place < options.size(); ++place) {
        const auto& option = options[place];
        entries.append(number(indexOffset + place + 1) + QStringLiteral(". ") + option.name +
                       selectionMark(option) + QLatin1Char('\n') + indent + option.path);
    }
    return entries.join(QLatin1Char('\n'));
}

// A script without a scope label is shown as "general".
QString scopeOf(const BridgeScriptOption& script) {
    return script.scopeLabel.value_or(QStringLiteral("general"));
}

// Numbers continue across pages through indexOffset, and the parentheses hold the command name and
// the execution mode.
QString scriptListText(const QList<BridgeScriptOption>& scripts, qint64 indexOffset) {
    QStringList entries;
    for (qsizetype place = 0; place < scripts.size(); ++place) {
        const auto& script = scripts[place];
        entries.append(number(indexOffset + place + 1) + QStringLiteral(". ") + script.displayTitle +
                       QStringLiteral(" (") + script.commandName + QStringLiteral(", ") +
                       script.executionModeShortTitle + QStringLiteral(")\n") + indent + script.detailText);
    }
    return entries.join(QLatin1Char('\n'));
}

// Takes no offset, so numbering starts at 1, in step with the buttons of the removal panel. The
// scope stands where scriptListText has the command name.
QString scriptRemovalListText(const QList<BridgeScriptOption>& scripts) {
    QStringList entries;
    for (qsizetype place = 0; place < scripts.size(); ++place) {
        const auto& script = scripts[place];
        entries.append(number(place + 1) + QStringLiteral(". ") + script.displayTitle + QStringLiteral(" (") +
                       scopeOf(script) + QStringLiteral(", ") + script.executionModeShortTitle +
                       QStringLiteral(")\n") + indent + script.detailText);
    }
    return entries.join(QLatin1Char('\n'));
}

// Prev and Next appear only when the caller supplies their action, which is how the first and last
// page lose a button. Refresh is always there, so the row is never empty.
QList<BridgeSurfaceButton> pagingRow(const std::optional<QString>& previousAction,
                                     const QString& refreshAction, const std::optional<QString>& nextAction) {
    QList<BridgeSurfaceButton> row;
    if (previousAction)
        row.append(button(QStringLiteral("◀ Prev"), *previousAction));
    row.append(button(QStringLiteral("Refresh"), refreshAction));
    if (nextAction)
        row.append(button(QStringLiteral("Next ▶"), *nextAction));
    return row;
}

} // namespace

BridgeSurfaceMessage localizedProjectsPanelMessage(const QList<BridgeProjectOption>& options,
                                                   qint64 pageIndex, qint64 pageCount, qint64 indexOffset,
                                                   const QString& addAction,
                                                   const std::optional<QString>& removeAction,
                                                   const std::optional<QString>& previousAction,
                                                   const QString& refreshAction,
                                                   const std::optional<QString>& nextAction) {
    // Built once because it is used both as a line of the text and as the third argument of the
    // key.
    const QString list = projectListText(options, indexOffset);
    // pageIndex counts from zero, so index 0 of 3 pages reads "1/3".
    QStringList lines{QStringLiteral("Projects page ") + number(pageIndex + 1) + QLatin1Char('/') +
                          number(pageCount) + QLatin1Char(':'),
                      QStringLiteral("Tap a button to select.")};
    // Without this test an empty page would end in a blank line. The key still receives the empty
    // list, so its argument count stays at three.
    if (!options.isEmpty())
        lines.append(list);

    QList<BridgeSurfaceButton> top{button(QStringLiteral("Add"), addAction)};
    // Remove needs both an action from the caller and at least one stored project among the
    // options shown; otherwise the removal panel would have nothing to delete.
    if (removeAction && anyStored(options))
        top.append(button(QStringLiteral("Remove"), *removeAction));
    BridgeSurfaceButtonRows rows{top};
    for (qsizetype place = 0; place < options.size(); ++place) {
        const auto& option = options[place];
        // A stored project is addressed by its UUID and any other by option.id, so whatever
        // handles "project:select:" has to accept both forms.
        const QString target = option.storedProjectID ? storedIDText(option) : option.id;
        rows.append({button(number(indexOffset + place + 1) + QStringLiteral(". ") +
                                trimmedTitle(option.name, buttonTitleLimit) + selectionMark(option),
                            QStringLiteral("project:select:") + target)});
    }
    rows.append(pagingRow(previousAction, refreshAction, nextAction));
    return panelMessage(lines.join(QLatin1Char('\n')), QStringLiteral("command.panel.projects"),
                        {number(pageIndex + 1), number(pageCount), list}, std::move(rows));
}

BridgeSurfaceMessage localizedProjectRemovalPanelMessage(const QList<BridgeProjectOption>& options,
                                                         qint64 indexOffset, const QString& backAction) {
    // The title must match the entry in localizedPanelButton exactly, arrow included, or the
    // button loses its localization key.
    const BridgeSurfaceButton back = button(QStringLiteral("← Back"), backAction);
    // Leaves early with only Back, and the Cancel row panelKeyboard adds, even if the page does
    // hold projects that are not stored.
    if (!anyStored(options))
        return panelMessage(QStringLiteral("No projects to remove on this page."),
                            QStringLiteral("command.panel.projects.remove.empty"), {}, {{back}});

    // The text leaves the selection mark out; the window's argument block keeps it.
    QStringList lines{QStringLiteral("Remove a project:"),
                      QStringLiteral("Tap a red row to delete that project from the bridge store.")};
    BridgeSurfaceButtonRows rows;
    for (qsizetype place = 0; place < options.size(); ++place) {
        const auto& option = options[place];
        const QString shown = number(indexOffset + place + 1) + QStringLiteral(". ");
        lines << shown + option.name << indent + option.path;
        // A project that is not stored is listed in the text but gets no button. Its number is
        // still used up, so buttons and text agree: with an offset of 5 and the second of three
        // not stored, the buttons read 6 and 8.
        if (!option.isStored)
            continue;
        // A stored project without an id has nothing to name in a remove action, so its button
        // sends the cancel action instead.
        rows.append({button(QStringLiteral("🗑 ") + shown + trimmedTitle(option.name, buttonTitleLimit),
                            option.storedProjectID ? QStringLiteral("project:remove:") + storedIDText(option)
                                                   : cancelAction,
                            BridgeSurfaceButton::Role::destructive)});
    }
    rows.append({back});
    return panelMessage(lines.join(QLatin1Char('\n')), QStringLiteral("command.panel.projects.remove"),
                        {projectListText(options, indexOffset)}, std::move(rows));
}

BridgeSurfaceMessage localizedScriptsPanelMessage(const QString& projectName, const QString& projectPath,
                                                  const QList<BridgeScriptOption>& scripts, qint64 pageIndex,
                                                  qint64 pageCount, qint64 indexOffset,
                                                  const QString& addAction, const QString& removeAction,
                                                  const std::optional<QString>& previousAction,
                                                  const QString& refreshAction,
                                                  const std::optional<QString>& nextAction) {
    // Shared by the empty and the filled panel, so a script can be added from either.
    const QList<BridgeSurfaceButton> addRemove{button(QStringLiteral("Add"), addAction),
                                               button(QStringLiteral("Remove"), removeAction)};
    // The empty panel ignores the paging arguments: it has no Prev or Next, and its Refresh goes
    // to page 0 instead of using refreshAction. The names starting with $ are literal text for the
    // user and are not filled in here.
    if (scripts.isEmpty())
        return panelMessage(
            QStringLiteral("No scripts registered for ") + projectName +
                QStringLiteral(".\nTap Add to register one.\nThe script runs with cwd set to the selected "
                               "project and receives $projdir, $projname, $project_id, and $args."),
            QStringLiteral("command.panel.scripts.empty"), {projectName},
            {addRemove, {button(QStringLiteral("Refresh"), QStringLiteral("cmd:page:0"))}});

    const QString list = scriptListText(scripts, indexOffset);
    const QStringList lines{
        QStringLiteral("Scripts for ") + projectName + QStringLiteral(" page ") + number(pageIndex + 1) +
            QLatin1Char('/') + number(pageCount) + QLatin1Char(':'),
        QStringLiteral("Tap a button to run."),
        QStringLiteral("Scripts run with cwd set to ") + projectPath + QLatin1Char('.'), list};
    BridgeSurfaceButtonRows rows{addRemove};
    for (qsizetype place = 0; place < scripts.size(); ++place) {
        // The index counts from zero over all pages, not within this one. With an offset of 8, the
        // third script gets index 10, the label "11." and the action "cmd:run:10".
        const qint64 index = indexOffset + place;
        rows.append({button(number(index + 1) + QStringLiteral(". ") +
                                trimmedTitle(scripts[place].displayTitle, buttonTitleLimit),
                            QStringLiteral("cmd:run:") + number(index))});
    }
    rows.append(pagingRow(previousAction, refreshAction, nextAction));
    // The arguments follow the order in which the values appear in the English text, with both
    // page numbers already turned into strings.
    return panelMessage(lines.join(QLatin1Char('\n')), QStringLiteral("command.panel.scripts"),
                        {projectName, number(pageIndex + 1), number(pageCount), projectPath, list},
                        std::move(rows));
}

// Shows all the scripts it is given, without paging, so neither the numbers nor the actions
// involve an offset.
BridgeSurfaceMessage localizedScriptRemovalPanelMessage(const QString& projectName,
                                                        const QList<BridgeScriptOption>& scripts,
                                                        const QString& backAction) {
    // With no scripts there is no list to go back from, so backAction sits behind a Refresh
    // button, while Add and Remove use fixed actions.
    if (scripts.isEmpty())
        return panelMessage(QStringLiteral("No scripts available to remove in ") + projectName +
                                QStringLiteral(".\nRun /scripts and tap Add to register one."),
                            QStringLiteral("command.panel.scripts.remove.empty"), {projectName},
                            {{button(QStringLiteral("Add"), QStringLiteral("cmd:add")),
                              button(QStringLiteral("Remove"), QStringLiteral("cmd:remove-list"))},
                             {button(QStringLiteral("Refresh"), backAction)}});

    const QString list = scriptRemovalListText(scripts);
    const QStringList lines{QStringLiteral("Select script to remove in ") + projectName + QLatin1Char(':'),
                            QStringLiteral("Tap a button to remove."), QString(), list};
    BridgeSurfaceButtonRows rows;
    for (qsizetype place = 0; place < scripts.size(); ++place) {
        const auto& script = scripts[place];
        // Removal goes by the script's id, unlike running, which goes by index. The scope follows
        // the shortened title and so stays whole, as in "2. Remove Deploy [general]".
        rows.append(
            {button(number(place + 1) + QStringLiteral(". Remove ") +
                        trimmedTitle(script.displayTitle, buttonTitleLimit) + QStringLiteral(" [") +
                        scopeOf(script) + QLatin1Char(']'),
                    QStringLiteral("cmd:remove:") + script.id, BridgeSurfaceButton::Role::destructive)});
    }
    // This wording is one of the standard titles matched exactly by localizedPanelButton;
    // rewording it here alone would drop the key.
    rows.append({button(QStringLiteral("Back to scripts"), backAction)});
    return panelMessage(lines.join(QLatin1Char('\n')), QStringLiteral("command.panel.scripts.remove"),
                        {projectName, list}, std::move(rows));
}

} // namespace corvane
