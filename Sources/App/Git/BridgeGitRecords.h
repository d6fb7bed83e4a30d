#pragma once

#include "Git/BridgeGitEnums.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The small records of a repository snapshot. Each is a plain value with an identifier built from its
// fields; equality and hashing cover every field.

struct BridgeGitBranch {
    QString name; // short name: main, origin/main
    BridgeGitBranchKind kind = BridgeGitBranchKind::local;
    std::optional<QString> upstream;
    bool isCurrent = false;

    QString id() const; // "local:main", "remote:origin/main"
    QJsonObject toJson() const;
    bool operator==(const BridgeGitBranch&) const = default;
};

struct BridgeGitRecentLocation {
    QString name;     // the checkout target as the reflog names it
    QString commitID; // where HEAD moved to
    BridgeGitRecentLocationKind kind = BridgeGitRecentLocationKind::commit;
    bool isCurrent = false;

    QString id() const;
    QJsonObject toJson() const;
    bool operator==(const BridgeGitRecentLocation&) const = default;
};

struct BridgeGitRef {
    QString name;
    QString fullName; // refs/heads/main, refs/tags/v1, HEAD
    BridgeGitRefKind kind = BridgeGitRefKind::other;
    QString commitID;

    QString id() const { return fullName; }
    QJsonObject toJson() const;
    bool operator==(const BridgeGitRef&) const = default;
};

struct BridgeGitCommit {
    QString id;
    QString abbreviatedID;
    QStringList parentIDs;
    QStringList refNames;
    QString authorName;
    QString authorEmail;
    std::optional<QDateTime> authoredAt;
    QString subject;
    QString body;

    QJsonObject toJson() const;
    bool operator==(const BridgeGitCommit&) const = default;
};

struct BridgeGitGraphEdge {
    QString parentID;
    QString childID;

    QString id() const { return parentID + QStringLiteral("->") + childID; }
    QJsonObject toJson() const;
    bool operator==(const BridgeGitGraphEdge&) const = default;
};

struct BridgeGitStashEntry {
    qint64 index = 0; // 0 is the newest
    QString refName;  // "stash@{<index>}"
    QString commitID;
    std::optional<QString> branch;
    QString message;
    std::optional<QDateTime> createdAt;
    std::optional<qint64> changedFileCount; // absent when the stash lists no file

    QString id() const { return refName; }
    QJsonObject toJson() const;
    bool operator==(const BridgeGitStashEntry&) const = default;
};

struct BridgeGitRemote {
    QString name;
    // Addresses as shown: any password or token they carried is replaced.
    std::optional<QString> fetchURL;
    std::optional<QString> pushURL;

    QString id() const { return name; }
    QJsonObject toJson() const;
    bool operator==(const BridgeGitRemote&) const = default;
};

struct BridgeGitTag {
    QString name;
    QString objectID;
    QString commitID; // the peeled object; objectID for a lightweight tag
    std::optional<QString> message;
    std::optional<QDateTime> taggedAt;

    QString id() const { return name; }
    QJsonObject toJson() const;
    bool operator==(const BridgeGitTag&) const = default;
};

size_t qHash(const BridgeGitBranch& value, size_t seed = 0);
size_t qHash(const BridgeGitRecentLocation& value, size_t seed = 0);
size_t qHash(const BridgeGitRef& value, size_t seed = 0);
size_t qHash(const BridgeGitCommit& value, size_t seed = 0);
size_t qHash(const BridgeGitGraphEdge& value, size_t seed = 0);
size_t qHash(const BridgeGitStashEntry& value, size_t seed = 0);
size_t qHash(const BridgeGitRemote& value, size_t seed = 0);
size_t qHash(const BridgeGitTag& value, size_t seed = 0);

// A point in time as the records' JSON carries it: seconds since 1970, fractional.
double gitJsonSeconds(const QDateTime& time);

} // namespace corvane
