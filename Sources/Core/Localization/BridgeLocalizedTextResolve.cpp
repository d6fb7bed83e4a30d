/*
 * Turns a command's key and arguments into the text the window shows. resolve() is the way in: it
 * first checks the argument count of the keys listed in composedKeys, then passes the key to the
 * function that builds its panel, or looks it up directly when it has none. The panel functions
 * read arguments by position, in the order given above each, and mostly without checking bounds,
 * so they depend on that earlier check. They translate the pieces first and then place them into a
 * body text that is itself looked up.
 */
#include "Localization/BridgeLocalizedTextResolve.h"

#include "Localization/LocalizedText.h"
#include "Vocabulary/WorkProfile.h"

#include <QStringList>

namespace corvane {

namespace {

const QString commandTable = QStringLiteral("BridgeCommands");
const QString appTable = QStringLiteral("App");

// The key comes first and the table is fixed, so callers that need the "App" table must use
// localizedText directly, as the two profile functions below do.
QString command(const QString& key, const QStringList& arguments = {}) {
    return localizedText(key, commandTable, arguments);
}

QString profileTitle(const WorkProfile& profile) {
    return localizedText(QStringLiteral("profile.") + profile.id + QStringLiteral(".title"), appTable);
}

QString profileSummary(const WorkProfile& profile) {
    return localizedText(QStringLiteral("profile.") + profile.id + QStringLiteral(".summary"), appTable);
}

// For trailing arguments a record may leave out: a profile list is valid with the profile id
// alone.
QString argumentOrEmpty(const QStringList& arguments, qsizetype index) {
    return index < arguments.size() ? arguments[index] : QString();
}

// [current profile id, notice kind, notice argument]
QString profileList(const QStringList& arguments) {
    // The filled circle goes by the id of the profile found here, not by the raw argument.
    const WorkProfile current = WorkProfile::withID(arguments[0]);
    QStringList lines;
    // One line per profile, such as "○ Title (`id`) - Summary", with the id kept untranslated
    // between backquotes.
    for (const WorkProfile& profile : WorkProfile::all())
        lines.append((profile.id == current.id ? QStringLiteral("●") : QStringLiteral("○")) +
                     QLatin1Char(' ') + profileTitle(profile) + QStringLiteral(" (`") + profile.id +
                     QStringLiteral("`) - ") + profileSummary(profile));
    const QString kind = argumentOrEmpty(arguments, 1);
    // The notice brings its own blank line, so a list without one ends with no gap. A kind other
    // than the two below adds nothing.
    QString notice;
    if (kind == QLatin1String("unknown"))
        notice = QStringLiteral("\n\n") +
                 command(QStringLiteral("command.profile.unknown"), {argumentOrEmpty(arguments, 2)});
    else if (kind == QLatin1String("selected"))
        notice = QStringLiteral("\n\n") +
                 command(QStringLiteral("command.profile.selected"), {profileTitle(current)});
    return command(QStringLiteral("command.profile.list.body"),
                   {profileTitle(current), lines.join(QLatin1Char('\n')), notice});
}

// The outcome line of a Telegram setting: "command.telegram.notice.<name>", empty without a name.
QString telegramNotice(const QString& name, const QString& argument) {
    // The name is the last part of the key: "saved" would look up "command.telegram.notice.saved".
    // An empty argument is left out of the list instead of being passed as an empty string.
    if (name.isEmpty())
        return {};
    return command(QStringLiteral("command.telegram.notice.") + name,
                   argument.isEmpty() ? QStringList() : QStringList{argument});
}

QString notSetOr(const QString& value) {
    return value.isEmpty() ? command(QStringLiteral("command.value.notSet")) : value;
}

// [notice name, notice argument, token state, token text, chat id, bot username, allowed user id,
//  polling seconds]
QString telegramRoot(const QStringList& arguments) {
    // Here the notice stands before the body, so its blank line follows it; an empty notice must
    // not leave that gap at the top.
    QString notice = telegramNotice(arguments[0], arguments[1]);
    if (!notice.isEmpty())
        notice += QStringLiteral("\n\n");
    // Two states have a translated word of their own. With any other state the token text in the
    // fourth argument is shown as it came.
    const QString& state = arguments[2];
    const QString token = state == QLatin1String("notSet") ? command(QStringLiteral("command.value.notSet"))
                          : state == QLatin1String("configured")
                              ? command(QStringLiteral("command.value.configured"))
                              : arguments[3];
    return command(QStringLiteral("command.telegram.root.body"),
                   {notice, token, notSetOr(arguments[4]), notSetOr(arguments[5]), notSetOr(arguments[6]),
                    arguments[7]});
}

// [notice name, notice argument, settings field]
QString telegramInput(const QStringList& arguments) {
    // The settings field picks the prompt through the key's last part, so each field a record can
    // name needs a text of its own in the table.
    const QString prompt = command(QStringLiteral("command.telegram.prompt.") + arguments[2]);
    const QString notice = telegramNotice(arguments[0], arguments[1]);
    return notice.isEmpty() ? prompt : notice + QStringLiteral("\n\n") + prompt;
}

// [heading, instruction, provider lines, current project name, current project path]
QString providersPanel(const QStringList& arguments) {
    // The heading and the instruction arrive as finished text, and just these exact English
    // sentences are swapped for translations. Anything else passes through unchanged, so rewording
    // either sentence where the record is made would leave it in English here.
    QString heading = arguments[0];
    if (heading == QLatin1String("Providers:"))
        heading = command(QStringLiteral("command.panel.providers.title"));
    QString instruction = arguments[1];
    if (instruction == QLatin1String("Tap a button to select."))
        instruction = command(QStringLiteral("command.panel.selectInstruction"));
    // The name alone decides whether a project counts as chosen; the path is used only beside a
    // name.
    const QString project =
        arguments[3].isEmpty()
            ? command(QStringLiteral("command.panel.currentProject.none"))
            : command(QStringLiteral("command.panel.currentProject.value"), {arguments[3], arguments[4]});
    return command(QStringLiteral("command.panel.providers.body"),
                   {heading, instruction, arguments[2], project});
}

// [project name, notice name, unused]
QString memoryRoot(const QStringList& arguments) {
    // The third argument is not read, yet the table below still asks for three, so a record with
    // two shows its fallback.
    const QString project = arguments[0].isEmpty()
                                ? command(QStringLiteral("command.memory.project.notSelected"))
                                : command(QStringLiteral("command.memory.project.value"), {arguments[0]});
    const QString notice =
        arguments[1].isEmpty()
            ? QString()
            : QStringLiteral("\n\n") + command(QStringLiteral("command.memory.notice.") + arguments[1]);
    return command(QStringLiteral("command.memory.root.body"), {project, notice});
}

// [summary]; the English fallback tells whether the agent's version was shown.
QString agentHub(const QStringList& arguments, const QString& fallback) {
    // The version is not among the arguments, so it is cut out of the English text. In "Codex ·
    // v1.2" the mark starts at 5 and is 4 characters long, so the text from 9 on, "1.2", becomes
    // the second argument.
    static const QString versionMark = QStringLiteral(" · v");
    const qsizetype mark = fallback.indexOf(versionMark);
    if (mark >= 0)
        return command(QStringLiteral("command.agent.hub.version"),
                       {arguments[0], fallback.mid(mark + versionMark.size())});
    return command(QStringLiteral("command.agent.hub"), {arguments[0]});
}

// argumentsNeeded must stay above the highest index the key's function reads without a check:
// telegramRoot reads arguments[7], so its key needs 8.
struct ComposedKey {
    const char* key;
    qsizetype argumentsNeeded;
};

// The keys whose window text is put together here, and how many arguments each needs at least.
constexpr ComposedKey composedKeys[] = {
    {"command.profile.list", 1},    {"command.profile.button.selected", 1},
    {"command.telegram.root", 8},   {"command.telegram.input", 3},
    {"command.panel.providers", 5}, {"command.memory.root", 3},
    {"command.memory.export", 1},   {"command.agent.hub", 1},
};

} // namespace

std::optional<QString> resolve(const std::optional<BridgeLocalizedText>& text) {
    if (!text)
        return std::nullopt;
    const QString& key = text->key;
    const QStringList& arguments = text->arguments;
    // This loop only guards; the choice of function follows below. A new composed key needs an
    // entry in the table as well as a branch, or a short record would be read past its end.
    for (const ComposedKey& composed : composedKeys) {
        if (key != QLatin1String(composed.key))
            continue;
        // Too few arguments show the English fallback, while surplus ones are accepted.
        if (arguments.size() < composed.argumentsNeeded)
            return text->fallback;
        break;
    }

    if (key == QLatin1String("command.profile.list"))
        return profileList(arguments);
    if (key == QLatin1String("command.profile.button.selected"))
        return command(key, {profileTitle(WorkProfile::withID(arguments[0]))});
    if (key == QLatin1String("command.telegram.root"))
        return telegramRoot(arguments);
    if (key == QLatin1String("command.telegram.input"))
        return telegramInput(arguments);
    if (key == QLatin1String("command.panel.providers"))
        return providersPanel(arguments);
    if (key == QLatin1String("command.memory.root"))
        return memoryRoot(arguments);
    // Passes on the first argument alone, whatever else the record holds.
    if (key == QLatin1String("command.memory.export"))
        return command(key, {arguments[0]});
    if (key == QLatin1String("command.agent.hub"))
        return agentHub(arguments, text->fallback);
    // Tested at the start of the key, so "command.profile." keys do not match and stay with the
    // command table.
    if (key.startsWith(QLatin1String("profile.")))
        return localizedText(key, appTable, arguments);
    // Keys outside composedKeys come here with whatever arguments they have; no count is checked.
    return command(key, arguments);
}

} // namespace corvane
