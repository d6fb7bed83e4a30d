#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

// One reported change of a file.
struct BridgeFileChangeRevision {
    qint64 additions = 0;
    qint64 deletions = 0;
    QString diff{};
    QDateTime createdAt{};

    bool operator==(const BridgeFileChangeRevision&) const = default;

    static std::optional<BridgeFileChangeRevision> fromJson(const QJsonObject& object);
    QJsonObject toJson() const; // createdAt as seconds since 2001-01-01
};

// The changes of one file during a run, merged over every report of the same path.
struct BridgeFileChangeSummary {
    QString path{}; // as the agent reported it: the file's identity within a run
    QString displayPath{};
    qint64 additions = 0;
    qint64 deletions = 0;
    QString diff{};                              // the latest non-blank diff; may be empty
    QList<BridgeFileChangeRevision> revisions{}; // oldest first

    bool operator==(const BridgeFileChangeSummary&) const = default;

    // The summary of one new report: a single revision repeating the counts and diff.
    static BridgeFileChangeSummary reported(const QString& path, const QString& displayPath, qint64 additions,
                                            qint64 deletions, const QString& diff,
                                            const QDateTime& at = QDateTime::currentDateTimeUtc());

    // Older data may lack "revisions"; it then reads as one revision dated now.
    static std::optional<BridgeFileChangeSummary> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    // This (older) summary followed by a newer report of the same file.
    BridgeFileChangeSummary merging(const BridgeFileChangeSummary& newer) const;
};

// The chat text of a file change: path, "+A / -D", "N edits" from the second revision, and the diff block.
QString renderFileChangeText(const BridgeFileChangeSummary& summary);

} // namespace corvane
