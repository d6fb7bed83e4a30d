/*
 * Converts file-change records to and from JSON, folds successive reports of one file into a
 * running summary, and renders that summary as chat text. A report enters as a summary with one
 * revision; merging then adds the counts and joins the revision lists, so the older summary has to
 * be the receiver. Reading is all or nothing: a single unreadable field or revision rejects the
 * whole summary.
 */
#include "Vocabulary/BridgeFileChangeSummary.h"

#include "Platform/JsonDecoding.h"
#include "Platform/ReferenceDate.h"

#include <QJsonArray>

namespace corvane {

namespace {

// Writes `out` only when the number can be read and also converts to a date; on failure the
// caller's value is left as it was.
bool readDate(const QJsonObject& object, QLatin1String key, QDateTime& out) {
    double seconds = 0;
    if (!json::readDouble(object, key, seconds))
        return false;
    const auto date = dateFromSecondsSinceReferenceDate(seconds);
    if (!date)
        return false;
    out = *date;
    return true;
}

} // namespace

std::optional<BridgeFileChangeRevision> BridgeFileChangeRevision::fromJson(const QJsonObject& o) {
    BridgeFileChangeRevision r;
    if (!json::readInt64(o, QLatin1String("additions"), r.additions) ||
        !json::readInt64(o, QLatin1String("deletions"), r.deletions) ||
        !json::readText(o, QLatin1String("diff"), r.diff) ||
        !readDate(o, QLatin1String("createdAt"), r.createdAt))
        return std::nullopt;
    return r;
}

QJsonObject BridgeFileChangeRevision::toJson() const {
    QJsonObject o;
    // The counts are stored as JSON doubles, which hold whole numbers exactly up to 2^53.
    o.insert(QStringLiteral("additions"), double(additions));
    o.insert(QStringLiteral("deletions"), double(deletions));
    o.insert(QStringLiteral("diff"), diff);
    o.insert(QStringLiteral("createdAt"), secondsSinceReferenceDate(createdAt));
    return o;
}

BridgeFileChangeSummary BridgeFileChangeSummary::reported(const QString& path, const QString& displayPath,
                                                          qint64 additions, qint64 deletions,
                                                          const QString& diff, const QDateTime& at) {
    return BridgeFileChangeSummary{path,      displayPath,
                                   additions, deletions,
                                   diff,      {BridgeFileChangeRevision{additions, deletions, diff, at}}};
}

std::optional<BridgeFileChangeSummary> BridgeFileChangeSummary::fromJson(const QJsonObject& o) {
    BridgeFileChangeSummary s;
    if (!json::readText(o, QLatin1String("path"), s.path) ||
        !json::readText(o, QLatin1String("displayPath"), s.displayPath) ||
        !json::readInt64(o, QLatin1String("additions"), s.additions) ||
        !json::readInt64(o, QLatin1String("deletions"), s.deletions))
        return std::nullopt;
    const QJsonValue diff = o.value(QLatin1String("diff"));
    // An absent diff leaves the text empty, while a diff that is present but unreadable rejects
    // the record.
    if (!json::isAbsent(diff) && !json::readText(o, QLatin1String("diff"), s.diff))
        return std::nullopt;
    const QJsonValue revisions = o.value(QLatin1String("revisions"));
    // The totals stand in as the only revision. Since its date is the time of reading, reading the
    // same record twice can give summaries that compare unequal.
    if (json::isAbsent(revisions)) {
        s.revisions = {
            BridgeFileChangeRevision{s.additions, s.deletions, s.diff, QDateTime::currentDateTimeUtc()}};
        return s;
    }
    if (!revisions.isArray())
        return std::nullopt;
    for (const QJsonValue& item : revisions.toArray()) {
        if (!item.isObject())
            return std::nullopt;
        auto revision = BridgeFileChangeRevision::fromJson(item.toObject());
        if (!revision)
            return std::nullopt;
        s.revisions.append(*revision);
    }
    return s;
}

QJsonObject BridgeFileChangeSummary::toJson() const {
    QJsonArray revisionArray;
    for (const auto& revision : revisions)
        revisionArray.append(revision.toJson());
    QJsonObject o;
    o.insert(QStringLiteral("path"), path);
    o.insert(QStringLiteral("displayPath"), displayPath);
    o.insert(QStringLiteral("additions"), double(additions));
    o.insert(QStringLiteral("deletions"), double(deletions));
    o.insert(QStringLiteral("diff"), diff);
    o.insert(QStringLiteral("revisions"), revisionArray);
    return o;
}

BridgeFileChangeSummary BridgeFileChangeSummary::merging(const BridgeFileChangeSummary& newer) const {
    BridgeFileChangeSummary merged;
    // The newer path is never compared with this one, so the caller must pair up reports of the
    // same file.
    merged.path = path;
    merged.displayPath = newer.displayPath.isEmpty() ? displayPath : newer.displayPath;
    // For example, +3/-1 merged with +2/-4 gives +5/-5, with both revisions kept.
    merged.additions = additions + newer.additions;
    merged.deletions = deletions + newer.deletions;
    // A report whose diff is empty or only whitespace still adds its counts but does not wipe out
    // the last useful diff.
    merged.diff = newer.diff.trimmed().isEmpty() ? diff : newer.diff;
    merged.revisions = revisions + newer.revisions;
    return merged;
}

QString renderFileChangeText(const BridgeFileChangeSummary& summary) {
    QString text = summary.displayPath + QStringLiteral("\n+") + QString::number(summary.additions) +
                   QStringLiteral(" / -") + QString::number(summary.deletions);
    // Two merged reports totalling +5/-5 for a.cpp render as "a.cpp", "+5 / -5" and "2 edits" on
    // separate lines; a single revision omits the third.
    if (summary.revisions.size() >= 2)
        text += QLatin1Char('\n') + QString::number(summary.revisions.size()) + QStringLiteral(" edits");
    if (!summary.diff.trimmed().isEmpty())
        text += QStringLiteral("\n\n```diff\n") + summary.diff + QStringLiteral("\n```");
    return text;
}

} // namespace corvane
