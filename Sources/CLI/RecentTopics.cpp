#include "RecentTopics.h"

#include "Platform/Expected.h"
#include "Projects/GraphemeIndex.h"
#include "Projects/ProjectMemoryStore.h"

#include <QList>
#include <QStringView>

namespace corvane::RecentTopics {

namespace {

// The text rules below are written out by hand rather than as regular expressions: compiling a Unicode
// pattern cost more than the rest of a recent-topic call, which agents make on every request. White
// space is what the lists have always been read with: the Unicode separators, tab to carriage return,
// next line, and the Mongolian vowel separator (a space in older Unicode versions).
bool isWhiteSpace(char32_t character) {
    return QChar::isSpace(character) || character == 0x180E;
}

bool isLineBreak(char16_t character) {
    switch (character) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// The pieces between line breaks, a CR LF pair counting as one break; empty pieces are kept.
QList<QStringView> lines(QStringView text) {
    QList<QStringView> pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t character = text[i].unicode();
        if (!isLineBreak(character))
            continue;
        pieces.append(text.sliced(start, i - start));
        if (character == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    pieces.append(text.sliced(start));
    return pieces;
}

QString collapsed(QStringView text) {
    QString result;
    result.reserve(text.size());
    bool inRun = false;
    for (const QChar character : text) {
        const bool space = isWhiteSpace(character.unicode());
        if (!space)
            result.append(character);
        else if (!inRun)
            result.append(QLatin1Char(' '));
        inRun = space;
    }
    return result;
}

qsizetype skipWhiteSpace(QStringView text, qsizetype from) {
    while (from < text.size() && isWhiteSpace(text[from].unicode()))
        ++from;
    return from;
}

// A leading "12." with the white space around it taken away; digits of any script count.
QStringView withoutNumbering(QStringView line) {
    const qsizetype digitsStart = skipWhiteSpace(line, 0);
    qsizetype end = digitsStart;
    while (end < line.size()) {
        const QChar unit = line[end];
        const bool pair = unit.isHighSurrogate() && end + 1 < line.size() && line[end + 1].isLowSurrogate();
        const char32_t character = pair ? QChar::surrogateToUcs4(unit, line[end + 1]) : unit.unicode();
        if (!QChar::isDigit(character))
            break;
        end += pair ? 2 : 1;
    }
    if (end == digitsStart || end >= line.size() || line[end] != QLatin1Char('.'))
        return line;
    return line.sliced(skipWhiteSpace(line, end + 1));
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
    for (const QStringView piece : lines(text)) {
        if (!piece.trimmed().isEmpty()) {
            line = piece.trimmed().toString();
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
    QStringList topics;
    for (const QStringView piece : lines(*stored)) {
        const QStringView line = withoutNumbering(piece).trimmed();
        if (!line.isEmpty())
            topics << line.toString();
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
