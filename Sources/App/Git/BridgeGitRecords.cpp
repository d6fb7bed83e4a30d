/*
 * Turns the repository records into JSON objects and hash values, and builds the composite ids of
 * branches and recent locations. Each toJson writes the plain fields first, then passes the
 * optional ones to helpers that leave out the key of an absent value. Each qHash threads one
 * running seed through the fields, every step starting from the result of the one before. Since
 * the records compare all their fields, a field added to one belongs in its qHash and its toJson
 * too.
 */
#include "Git/BridgeGitRecords.h"

#include <QJsonArray>

namespace corvane {

namespace {

// A present/absent mark, then the value.
template <typename T> size_t hashOptional(const std::optional<T>& value, size_t seed) {
    // The mark keeps an absent value apart from a present but empty one, as equality does: a
    // missing upstream mixes in false, an upstream of "" mixes in true and then "".
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

// The count, then the elements.
size_t hashList(const QStringList& list, size_t seed) {
    // The count marks where one list ends and the next begins. Parents {a, b} with no refs mix in
    // 2 and 0, parents {a} with refs {b} mix in 1 and 1, although the elements in sequence are the
    // same.
    return qHashMulti(seed, list.size(), qHashRange(list.cbegin(), list.cend(), seed));
}

// A value that is present but empty or zero is still written, so a reader must test for the key
// itself.
template <typename T>
void insertOptional(QJsonObject& object, const char* key, const std::optional<T>& value) {
    if (value)
        object.insert(QLatin1String(key), *value);
}

// Times need their own helper because a QJsonValue can't be made from a QDateTime; they go in as
// numbers.
void insertOptionalTime(QJsonObject& object, const char* key, const std::optional<QDateTime>& value) {
    if (value)
        object.insert(QLatin1String(key), gitJsonSeconds(*value));
}

} // namespace

double gitJsonSeconds(const QDateTime& time) {
    // Dividing by a floating-point 1000 keeps the milliseconds: 1500 ms becomes 1.5.
    return static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0;
}

QString BridgeGitBranch::id() const {
    // The kind in front separates a local branch named origin/main from the remote one:
    // "local:origin/main" against "remote:origin/main".
    return toString(kind) + QLatin1Char(':') + name;
}

QJsonObject BridgeGitBranch::toJson() const {
    QJsonObject object{{QStringLiteral("name"), name},
                       {QStringLiteral("kind"), toString(kind)},
                       {QStringLiteral("isCurrent"), isCurrent}};
    insertOptional(object, "upstream", upstream);
    return object;
}

QString BridgeGitRecentLocation::id() const {
    // With the commit in the id, one name visited at two commits gives two ids. isCurrent stays
    // out, so the id survives a change of the current location.
    return toString(kind) + QLatin1Char(':') + name + QLatin1Char(':') + commitID;
}

QJsonObject BridgeGitRecentLocation::toJson() const {
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("commitID"), commitID},
                       {QStringLiteral("kind"), toString(kind)},
                       {QStringLiteral("isCurrent"), isCurrent}};
}

QJsonObject BridgeGitRef::toJson() const {
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("fullName"), fullName},
                       {QStringLiteral("kind"), toString(kind)},
                       {QStringLiteral("commitID"), commitID}};
}

QJsonObject BridgeGitCommit::toJson() const {
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("abbreviatedID"), abbreviatedID},
                       {QStringLiteral("parentIDs"), QJsonArray::fromStringList(parentIDs)},
                       {QStringLiteral("refNames"), QJsonArray::fromStringList(refNames)},
                       {QStringLiteral("authorName"), authorName},
                       {QStringLiteral("authorEmail"), authorEmail},
                       {QStringLiteral("subject"), subject},
                       {QStringLiteral("body"), body}};
    // A commit without parents or refs still carries both keys with empty arrays; only the time
    // can be missing.
    insertOptionalTime(object, "authoredAt", authoredAt);
    return object;
}

QJsonObject BridgeGitGraphEdge::toJson() const {
    return QJsonObject{{QStringLiteral("parentID"), parentID}, {QStringLiteral("childID"), childID}};
}

QJsonObject BridgeGitStashEntry::toJson() const {
    QJsonObject object{{QStringLiteral("index"), index},
                       {QStringLiteral("refName"), refName},
                       {QStringLiteral("commitID"), commitID},
                       {QStringLiteral("message"), message}};
    insertOptional(object, "branch", branch);
    insertOptionalTime(object, "createdAt", createdAt);
    // A present count of 0 is written as 0, which differs from leaving the key out.
    insertOptional(object, "changedFileCount", changedFileCount);
    return object;
}

QJsonObject BridgeGitRemote::toJson() const {
    QJsonObject object{{QStringLiteral("name"), name}};
    insertOptional(object, "fetchURL", fetchURL);
    insertOptional(object, "pushURL", pushURL);
    return object;
}

QJsonObject BridgeGitTag::toJson() const {
    QJsonObject object{{QStringLiteral("name"), name},
                       {QStringLiteral("objectID"), objectID},
                       {QStringLiteral("commitID"), commitID}};
    insertOptional(object, "message", message);
    insertOptionalTime(object, "taggedAt", taggedAt);
    return object;
}

size_t qHash(const BridgeGitBranch& value, size_t seed) {
    seed = qHashMulti(seed, value.name, toString(value.kind));
    // The optional's hash is the seed of this last step, so name, kind and upstream all carry into
    // the result.
    return qHashMulti(hashOptional(value.upstream, seed), value.isCurrent);
}

size_t qHash(const BridgeGitRecentLocation& value, size_t seed) {
    return qHashMulti(seed, value.name, value.commitID, toString(value.kind), value.isCurrent);
}

size_t qHash(const BridgeGitRef& value, size_t seed) {
    return qHashMulti(seed, value.name, value.fullName, toString(value.kind), value.commitID);
}

size_t qHash(const BridgeGitCommit& value, size_t seed) {
    seed = qHashMulti(seed, value.id, value.abbreviatedID);
    // Read from the inside out: the parents are hashed first and their result seeds the refs.
    // Order within a list counts, as it does in equality.
    seed = hashList(value.refNames, hashList(value.parentIDs, seed));
    seed = hashOptional(value.authoredAt, qHashMulti(seed, value.authorName, value.authorEmail));
    return qHashMulti(seed, value.subject, value.body);
}

size_t qHash(const BridgeGitGraphEdge& value, size_t seed) {
    return qHashMulti(seed, value.parentID, value.childID);
}

size_t qHash(const BridgeGitStashEntry& value, size_t seed) {
    seed = hashOptional(value.branch, qHashMulti(seed, value.index, value.refName, value.commitID));
    seed = hashOptional(value.createdAt, qHashMulti(seed, value.message));
    return hashOptional(value.changedFileCount, seed);
}

size_t qHash(const BridgeGitRemote& value, size_t seed) {
    // Innermost first: name, fetchURL, pushURL. The marks tell a remote with only a fetch address
    // from one with the same address only for pushing.
    return hashOptional(value.pushURL, hashOptional(value.fetchURL, qHashMulti(seed, value.name)));
}

size_t qHash(const BridgeGitTag& value, size_t seed) {
    seed = hashOptional(value.message, qHashMulti(seed, value.name, value.objectID, value.commitID));
    return hashOptional(value.taggedAt, seed);
}

} // namespace corvane
