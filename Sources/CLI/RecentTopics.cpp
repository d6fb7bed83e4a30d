#include "RecentTopics.h"

#include "Platform/Expected.h"
#include "Projects/GraphemeIndex.h"
#include "Projects/ProjectMemoryStore.h"

#include <QRegularExpression>

namespace corvane::RecentTopics {

namespace {

const QRegularExpression& whiteSpaceRun() {
    static const QRegularExpression pattern(QStringLiteral("\\s+"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& lineBreak() {
    static const QRegularExpression pattern(
        QStringLiteral("\\r\\n|[\\n\\x{000B}\\f\\r\\x{0085}\\x{2028}\\x{2029}]"));
    return pattern;
}

QString collapsed(const QString& text) {
    QString result = text;
    return result.replace(whiteSpaceRun(), QStringLiteral(" "));
}

QString trimmedOfMarks(const QString& text) {
    static const QString marks = QStringLiteral("#*`> -\t\n\r");
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && marks.contains(text[begin]))
        ++begin;
    while (end > begin && marks.contains(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString normalizedTopic(const QString& text) {
    QString line = text;
    for (const QString& piece : text.split(lineBreak())) {
        if (!piece.trimmed().isEmpty()) {
            line = piece.trimmed();
            break;
        }
    }
    QString topic = trimmedOfMarks(collapsed(line));
    if (topic.isEmpty())
        topic = text;
    return shortenedTopicLine(topic);
}

QString shortenedTopicLine(const QString& text) {
    const QString line = collapsed(text).trimmed();
    const GraphemeIndex characters(line);
    if (characters.count() <= maximumLength)
        return line;
    return characters.left(maximumLength - 3) + QStringLiteral("...");
}

QStringList parse(const std::optional<QString>& stored) {
    if (!stored)
        return {};
    static const QRegularExpression numbering(QStringLiteral("^\\s*\\d+\\.\\s*"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    QStringList topics;
    for (QString line : stored->split(lineBreak())) {
        line = line.remove(numbering).trimmed();
        if (!line.isEmpty())
            topics << line;
    }
    return topics;
}

QString format(const QStringList& topics) {
    QStringList lines;
    for (qsizetype i = 0; i < topics.size() && i < capacity; ++i)
        lines << QString::number(i + 1) + QStringLiteral(". ") + topics[i];
    return lines.join(QLatin1Char('\n'));
}

QStringList promoted(const QString& topic, const QStringList& old) {
    QStringList topics{topic};
    const QString key = topic.trimmed();
    for (const QString& entry : old) {
        if (entry.trimmed().compare(key, Qt::CaseInsensitive) != 0)
            topics << entry;
    }
    return topics.mid(0, capacity);
}

namespace {

QString shownList(const QList<ProjectMemoryStore::Record>& records) {
    const auto* current =
        ProjectMemoryStore::currentRecordAtPath(records, QLatin1String(recordPath), memoryNow());
    return current ? current->displayText(false) : QString();
}

ProjectMemoryStore::Selection listSelection() {
    return ProjectMemoryStore::Selection{{QLatin1String(recordPath)}, std::nullopt, false, false};
}

} // namespace

MemoryResult<QString> record(const QString& text, const ProjectMemoryStore::ProjectLocation& location) {
    const QString topic = normalizedTopic(text);
    if (topic.isEmpty())
        return storedList(location);
    const QString path = QLatin1String(recordPath);
    QString shown;
    auto written = ProjectMemoryStore::update(
        location, listSelection(), [&](ProjectMemoryStore::Document& document) -> MemoryResult<void> {
            const auto* current =
                ProjectMemoryStore::currentRecordAtPath(document.records, path, memoryNow());
            const QStringList old = current ? parse(current->content.trimmed()) : QStringList();
            ProjectMemoryStore::writeRecord(document, path, format(promoted(topic, old)));
            // What a fresh read would show once this commits; taken here to spare a second open.
            shown = shownList(document.records);
            return {};
        });
    return transform(written, [&shown] { return shown; });
}

MemoryResult<QString> storedList(const ProjectMemoryStore::ProjectLocation& location) {
    return transform(
        ProjectMemoryStore::read(location, listSelection()),
        [](const ProjectMemoryStore::Document& document) { return shownList(document.records); });
}

} // namespace corvane::RecentTopics
