/*
 * Writes new plan files and reads them back, and reads the looser lists that users type. Text is
 * first cut into lines; each line then loses its bullet or number, its checkbox and its profile
 * prefix, in that order, and what is left is the title. One parameter decides whether a checkbox
 * is required, which separates plan files from typed lists. The status and auto-approve lines are
 * searched for in the whole text, so the wording the renderer writes and the wording the readers
 * look for must change together.
 */
#include "TaskPlans/TaskPlanText.h"

#include "Platform/GraphemeText.h"

#include <QDateTime>
#include <QRegularExpression>
#include <array>

namespace corvane {

namespace {

// Counted in graphemes, not QChars. It keeps a colon far into a sentence from being taken as the
// end of a profile word.
constexpr qsizetype profileWordLimit = 20;

// Compared with text that is already lower-case and has hyphens for underscores, so an entry with
// a capital or an underscore would match nothing.
constexpr std::array autoApproveOnFlags{"--auto-approve", "auto-approve", "auto approve", "자동승인",
                                        "권한자동승인"};
constexpr std::array autoApproveOffFlags{"--no-auto-approve", "no-auto-approve", "no auto approve"};

template <std::size_t N> bool isOneOf(const QString& text, const std::array<const char*, N>& candidates) {
    for (const char* candidate : candidates)
        if (text == QString::fromUtf8(candidate))
            return true;
    return false;
}

const QString autoApprovePrefix = QStringLiteral("auto-approve requests:");

// A header value on one line: a line break in a project's name must not add a header line of its own,
// such as an auto-approve line.
QString headerValue(const QString& value) {
    return taskPlanLines(value).join(QLatin1Char(' '));
}

} // namespace

QStringList taskPlanLines(const QString& text) {
    static const QRegularExpression lineEnd(
        QStringLiteral("\\r\\n|[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    return text.split(lineEnd, Qt::SkipEmptyParts);
}

QString renderTaskPlan(const QList<TaskPlanItem>& items, const RemoteProject& project,
                       bool autoApproveRequests, TaskPlanStatus status) {
    QStringList taskLines;
    for (const TaskPlanItem& item : items)
        taskLines << QStringLiteral("- [ ] [profile:") + item.profile.id + QStringLiteral("] ") + item.title;
    return QStringLiteral("# Corvane Task Plan\n\nCreated: ") +
           QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QStringLiteral("\nProject: ") +
           headerValue(project.name) + QStringLiteral("\nPath: ") + headerValue(project.path) +
           QStringLiteral("\nStatus: ") + toString(status) + QStringLiteral("\nAuto-approve requests: ") +
           (autoApproveRequests ? QStringLiteral("enabled") : QStringLiteral("disabled")) +
           QStringLiteral("\n\n## Tasks\n") + taskLines.join(QLatin1Char('\n'));
}

std::optional<qsizetype> numberedListMarkerEnd(const QString& text) {
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    // Also covers a missing dot (-1) and a leading one (0). "12. Fix" has its dot at 2 and gives
    // 3; "1234. Fix" has it at 4 and is refused.
    if (dot < 1 || dot > 3)
        return std::nullopt;
    for (qsizetype i = 0; i < dot; ++i)
        if (!text[i].isNumber())
            return std::nullopt;
    return dot + 1;
}

std::optional<std::pair<WorkProfile, QString>> parseProfilePrefix(const QString& text) {
    const qsizetype close = text.indexOf(QLatin1Char(']'));
    if (text.startsWith(QLatin1Char('[')) && close > 0) {
        QString word = text.mid(1, close - 1);
        word.remove(QStringLiteral("profile:"), Qt::CaseSensitive);
        if (const auto profile = WorkProfile::matching(word))
            return std::pair{*profile, text.mid(close + 1).trimmed()};
    }
    // Brackets that name no profile are not an error: the colon form is tried next, and if that
    // fails too the caller keeps the whole text as the title.
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    const QString word = text.left(colon).trimmed();
    if (graphemeCountUpTo(word, profileWordLimit + 1) > profileWordLimit)
        return std::nullopt;
    if (const auto profile = WorkProfile::matching(word))
        return std::pair{*profile, text.mid(colon + 1).trimmed()};
    return std::nullopt;
}

std::optional<TaskPlanItem> parseTaskPlanLine(const QString& line, const WorkProfile& defaultProfile,
                                              bool requireCheckbox) {
    QString text = line.trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
        return std::nullopt;
    // "3. [X] Fix tests" becomes "[X] Fix tests" here, then a ticked "Fix tests" below. The marker
    // must go first, since the checkbox is looked for only in the first three characters.
    if (text.startsWith(QLatin1String("- ")) || text.startsWith(QLatin1String("* ")))
        text = text.mid(2);
    else if (const auto end = numberedListMarkerEnd(text))
        text = text.mid(*end);
    text = text.trimmed();

    bool ticked = false;
    const QString lower = text.left(3).toLower();
    if (lower == QLatin1String("[ ]") || lower == QLatin1String("[x]")) {
        ticked = lower == QLatin1String("[x]");
        text = text.mid(3).trimmed();
    } else if (requireCheckbox) {
        return std::nullopt;
    }

    TaskPlanItem item;
    item.profile = defaultProfile;
    item.title = text;
    if (auto marker = parseProfilePrefix(text)) {
        item.profile = std::move(marker->first);
        item.title = std::move(marker->second);
    }
    // Checked after the prefix is taken off, so a line with a profile and no title is no task.
    if (item.title.isEmpty())
        return std::nullopt;
    // A list someone typed starts from scratch: a ticked box there is read as a plain task.
    item.isComplete = ticked && requireCheckbox;
    return item;
}

QList<TaskPlanItem> parseTaskPlanFile(const QString& text, const WorkProfile& defaultProfile,
                                      bool requireCheckbox) {
    QList<TaskPlanItem> items;
    for (const QString& line : taskPlanLines(text))
        if (auto item = parseTaskPlanLine(line, defaultProfile, requireCheckbox))
            items.append(std::move(*item));
    return items;
}

std::optional<bool> parseAutoApproveFlag(const QString& line) {
    // The whole line must be the flag: "AUTO_APPROVE" becomes "auto-approve" and counts, while
    // "Add auto-approve" stays a task.
    const QString word = line.toLower().replace(QLatin1Char('_'), QLatin1Char('-')).trimmed();
    if (isOneOf(word, autoApproveOnFlags))
        return true;
    if (isOneOf(word, autoApproveOffFlags))
        return false;
    return std::nullopt;
}

TaskPlanUserList parseUserTaskList(const QString& text, const WorkProfile& defaultProfile) {
    TaskPlanUserList list;
    QStringList kept;
    for (const QString& line : taskPlanLines(text)) {
        if (line.trimmed().isEmpty())
            continue;
        // Flags must be taken out before parsing: with no checkbox required, a flag line left in
        // would become a task.
        if (const auto flag = parseAutoApproveFlag(line)) {
            list.autoApproveRequests = *flag;
            continue;
        }
        kept << line;
    }
    list.items = parseTaskPlanFile(kept.join(QLatin1Char('\n')), defaultProfile, false);
    return list;
}

std::optional<QString> readTaskPlanStatusText(const QString& text) {
    for (const QString& line : taskPlanLines(text)) {
        const QString trimmed = line.trimmed();
        // "Status:" with nothing after it gives an empty text, not none, and an unknown word is
        // passed on for the caller to judge.
        if (trimmed.toLower().startsWith(QLatin1String("status:")))
            return trimmed.mid(7).trimmed().toLower();
    }
    return std::nullopt;
}

bool readTaskPlanAutoApprove(const QString& text) {
    bool enabled = false;
    for (const QString& line : taskPlanLines(text)) {
        const QString trimmed = line.trimmed().toLower();
        if (trimmed == autoApprovePrefix + QLatin1String(" enabled"))
            enabled = true;
        else if (trimmed == autoApprovePrefix + QLatin1String(" disabled"))
            enabled = false;
    }
    return enabled;
}

QString withTaskPlanStatus(const QString& text, TaskPlanStatus status) {
    // The multiline option lets ^ and $ match at line ends inside the text; without it a status
    // line below the title would be missed.
    static const QRegularExpression statusLine(QStringLiteral("^Status: .*$"),
                                               QRegularExpression::MultilineOption);
    const QString line = QStringLiteral("Status: ") + toString(status);
    const auto match = statusLine.match(text);
    if (!match.hasMatch())
        return text + QLatin1Char('\n') + line + QLatin1Char('\n');
    QString updated = text;
    // Only the first match is rewritten, by position, so the agent's edits elsewhere in the file
    // stay as they are.
    updated.replace(match.capturedStart(), match.capturedLength(), line);
    return updated;
}

} // namespace corvane
