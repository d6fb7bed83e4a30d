#include "Runtime/Base/OutboxJournal.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileDescriptorIO.h"
#include "Platform/HeldLock.h"
#include "Platform/JsonDecoding.h"
#include "Platform/JsonStringText.h"
#include "Platform/UnreadableDataFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <list>
#include <string_view>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

const QString journalSuffix = QStringLiteral(".jsonl");
// The whole-file journal of earlier versions: still adopted.
const QString olderJournalSuffix = QStringLiteral(".json");
const QString lockSuffix = QStringLiteral(".lock");
const QString newSuffix = QStringLiteral(".new");
// What marks a journal this program could not remove as sent, in a folder of its own.
const QString takenSuffix = QStringLiteral(".taken");
const QString outboxFolderName = QStringLiteral("telegram-outbox");

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

const char* kindText(OutboxPiece::Kind kind) {
    switch (kind) {
    case OutboxPiece::Kind::send:
        return "send";
    case OutboxPiece::Kind::edit:
        return "edit";
    case OutboxPiece::Kind::deletion:
        return "delete";
    case OutboxPiece::Kind::document:
        return "document";
    }
    return "";
}

std::optional<OutboxPiece::Kind> parseKind(const QString& text) {
    for (const auto kind : {OutboxPiece::Kind::send, OutboxPiece::Kind::edit, OutboxPiece::Kind::deletion,
                            OutboxPiece::Kind::document})
        if (text == QLatin1String(kindText(kind)))
            return kind;
    return std::nullopt;
}

bool writeAll(int fd, const QByteArray& bytes) {
    return corvane::writeAll(fd, std::span<const char>(bytes.constData(), std::size_t(bytes.size())));
}

std::expected<QByteArray, QString> readNoFollow(const QString& path) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::unexpected(systemError());
    QByteArray bytes;
    const bool read = readAll(fd, bytes);
    const QString error = read ? QString() : systemError();
    ::close(fd);
    if (!read)
        return std::unexpected(error);
    return bytes;
}

void syncFolder(const QString& folder) {
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

QString digestOf(const QString& token) {
    return QString::fromLatin1(
        QCryptographicHash::hash(token.trimmed().toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

// Where a bot's folder may be, in the order it is tried: the data folder, the user's state folder, the
// private temporary folder.
constexpr int placeCount = 3;

// The bot's folder at `place`, made private when missing; the error says why it cannot be had.
std::expected<QString, QString> makePlace(int place, const QString& token) {
    QString root;
    if (place == 0) {
        const auto data = appDataDirectory();
        if (!data)
            return std::unexpected(QStringLiteral("there is no data folder"));
        if (!ensurePrivateDirectory(*data))
            return std::unexpected(QStringLiteral("%1 cannot be made").arg(*data));
        root = *data + QLatin1Char('/') + outboxFolderName;
    } else if (place == 1) {
        const QString state = userStateHome();
        if (state.isEmpty())
            return std::unexpected(QStringLiteral("there is no state folder"));
        const QString corvane = state + QStringLiteral("/Corvane");
        if (!QDir().mkpath(state))
            return std::unexpected(QStringLiteral("%1 cannot be made").arg(state));
        if (const auto made = makePrivateFolder(corvane); !made)
            return std::unexpected(made.error());
        root = corvane + QLatin1Char('/') + outboxFolderName;
    } else {
        const auto temporary = privateTemporaryDirectory(outboxFolderName);
        if (!temporary)
            return std::unexpected(temporary.error());
        root = *temporary;
    }
    if (place != 2)
        if (const auto made = makePrivateFolder(root); !made)
            return std::unexpected(made.error());
    const QString folder = root + QLatin1Char('/') + digestOf(token);
    if (const auto made = makePrivateFolder(folder); !made)
        return std::unexpected(made.error());
    // Judged as the places are when they are read back: a place another user could swap holds nothing.
    if (const auto trusted = checkOwnFolder(folder); !trusted)
        return std::unexpected(trusted.error());
    return folder;
}

// The bot's folders that are there now, without making any.
QStringList existingPlaces(const QString& token) {
    QStringList roots;
    if (const QString data = userDataHome(); !data.isEmpty())
        roots << data + QStringLiteral("/Corvane/") + outboxFolderName;
    if (const QString state = userStateHome(); !state.isEmpty())
        roots << state + QStringLiteral("/Corvane/") + outboxFolderName;
    if (const auto temporary = privateTemporaryDirectory())
        roots << *temporary + QLatin1Char('/') + outboxFolderName;
    QStringList places;
    for (const QString& root : std::as_const(roots)) {
        const QString folder = root + QLatin1Char('/') + digestOf(token);
        if (checkOwnFolder(folder))
            places << folder;
    }
    return places;
}

// The name under which a journal's lock kept elsewhere, and its mark as sent, are known.
QString takenName(const QString& path) {
    return QStringLiteral("taken-") +
           QString::fromLatin1(
               QCryptographicHash::hash(native(path), QCryptographicHash::Sha256).toHex().left(32));
}

// What tells one file from another at a path: a file written again there is another one.
QJsonObject identityOf(const QString& path) {
    struct stat info {};
    if (::lstat(native(path).constData(), &info) != 0)
        return {};
    return {{QStringLiteral("path"), path},
            {QStringLiteral("device"), qint64(info.st_dev)},
            {QStringLiteral("inode"), qint64(info.st_ino)},
            {QStringLiteral("size"), qint64(info.st_size)},
            {QStringLiteral("modified"), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec}};
}

// The mark of `path` in `folder` as sent, when it names the file there now.
bool markedTaken(const QString& folder, const QString& path) {
    const auto bytes = readNoFollow(folder + QLatin1Char('/') + takenName(path) + takenSuffix);
    if (!bytes)
        return false;
    const QJsonObject identity = identityOf(path);
    return !identity.isEmpty() && QJsonDocument::fromJson(*bytes).object() == identity;
}

} // namespace

QByteArray OutboxPiece::journalRecord(bool toBack) const {
    // Written member by member rather than through a QJsonObject: the record of every piece is on the road
    // of each message sent, and a long text built into an object and out again cost more than the rest of
    // the send. The members go in the order QJsonDocument sorts them into.
    QByteArray line;
    line.reserve(256 + 3 * text.size());
    const auto string = [&line](QStringView value) {
        appendJsonString(line, std::u16string_view(value.utf16(), std::size_t(value.size())));
    };
    bool first = true;
    const auto key = [&line, &first](std::string_view name) {
        line.append(first ? "\"" : ",\"");
        first = false;
        line.append(name.data(), qsizetype(name.size()));
        line.append("\":");
    };
    line.append(toBack ? "{\"back\":true,\"put\":{" : "{\"put\":{");
    key("chat");
    string(chatID);
    if (!fileName.isEmpty()) {
        key("fileName");
        string(fileName);
    }
    if (held) {
        key("held");
        line.append("true");
    }
    if (!identity.isEmpty()) {
        key("id");
        string(identity);
    }
    key("kind");
    line.append('"').append(kindText(kind)).append('"');
    if (live) {
        key("live");
        line.append("true");
    }
    if (madeAt) {
        key("madeAt");
        line.append(QByteArray::number(*madeAt));
    }
    if (!markup.isEmpty()) {
        key("markup");
        line.append(QJsonDocument(markup).toJson(QJsonDocument::Compact));
    }
    if (messageID) {
        key("message");
        line.append(QByteArray::number(*messageID));
    }
    key("number");
    line.append(QByteArray::number(qint64(number)));
    if (!orElseText.isEmpty()) {
        key("orElse");
        string(orElseText);
    }
    if (!path.isEmpty()) {
        key("path");
        string(path);
    }
    if (replyTo) {
        key("replyTo");
        line.append(QByteArray::number(*replyTo));
    }
    if (!text.isEmpty()) {
        key("text");
        string(text);
    }
    if (tidying) {
        key("tidying");
        line.append("true");
    }
    line.append("}}\n");
    return line;
}

QJsonObject OutboxPiece::toJson() const {
    QJsonObject object{{QStringLiteral("number"), qint64(number)},
                       {QStringLiteral("chat"), chatID},
                       {QStringLiteral("kind"), QLatin1String(kindText(kind))}};
    if (!identity.isEmpty())
        object.insert(QStringLiteral("id"), identity);
    if (!text.isEmpty())
        object.insert(QStringLiteral("text"), text);
    if (replyTo)
        object.insert(QStringLiteral("replyTo"), *replyTo);
    if (messageID)
        object.insert(QStringLiteral("message"), *messageID);
    if (!markup.isEmpty())
        object.insert(QStringLiteral("markup"), markup);
    if (!path.isEmpty())
        object.insert(QStringLiteral("path"), path);
    if (!fileName.isEmpty())
        object.insert(QStringLiteral("fileName"), fileName);
    if (live)
        object.insert(QStringLiteral("live"), true);
    if (!orElseText.isEmpty())
        object.insert(QStringLiteral("orElse"), orElseText);
    if (madeAt)
        object.insert(QStringLiteral("madeAt"), *madeAt);
    if (held)
        object.insert(QStringLiteral("held"), true);
    if (tidying)
        object.insert(QStringLiteral("tidying"), true);
    return object;
}

std::expected<OutboxPiece, QString> OutboxPiece::fromJson(const QJsonObject& object) {
    const auto wrong = [](const char* member) {
        return std::unexpected(QStringLiteral("a piece whose \"%1\" is missing or of the wrong type")
                                   .arg(QLatin1String(member)));
    };
    OutboxPiece piece;
    const QJsonValue chat = object.value(QStringLiteral("chat"));
    if (!chat.isString() || chat.toString().isEmpty())
        return wrong("chat");
    piece.chatID = chat.toString();
    const auto kind = parseKind(object.value(QStringLiteral("kind")).toString());
    if (!kind)
        return wrong("kind");
    piece.kind = *kind;
    const QJsonValue text = object.value(QStringLiteral("text"));
    if (!text.isUndefined() && !text.isString())
        return wrong("text");
    piece.text = text.toString();
    const auto optionalInteger = [&object](const char* member, std::optional<qint64>& into) {
        const QJsonValue value = object.value(QLatin1String(member));
        if (value.isUndefined())
            return true;
        into = json::decodeInteger(value);
        return into.has_value();
    };
    // The place it had in its program's queue; a piece without one (an older journal's) keeps its place in
    // the file.
    std::optional<qint64> number;
    if (!optionalInteger("number", number))
        return wrong("number");
    piece.number = quint64(std::max<qint64>(number.value_or(0), 0));
    // An older journal's piece has none: its reader gives it one from where it lies.
    const QJsonValue identity = object.value(QStringLiteral("id"));
    if (!identity.isUndefined() && !identity.isString())
        return wrong("id");
    piece.identity = identity.toString();
    if (!optionalInteger("replyTo", piece.replyTo))
        return wrong("replyTo");
    if (!optionalInteger("message", piece.messageID))
        return wrong("message");
    if (!optionalInteger("madeAt", piece.madeAt))
        return wrong("madeAt");
    const QJsonValue markup = object.value(QStringLiteral("markup"));
    if (!markup.isUndefined() && !markup.isObject())
        return wrong("markup");
    piece.markup = markup.toObject();
    for (const auto& [member, into] : {std::pair{"path", &piece.path}, std::pair{"fileName", &piece.fileName},
                                       std::pair{"orElse", &piece.orElseText}}) {
        const QJsonValue value = object.value(QLatin1String(member));
        if (!value.isUndefined() && !value.isString())
            return wrong(member);
        *into = value.toString();
    }
    for (const auto& [member, into] : {std::pair{"live", &piece.live}, std::pair{"held", &piece.held},
                                       std::pair{"tidying", &piece.tidying}}) {
        const QJsonValue value = object.value(QLatin1String(member));
        if (!value.isUndefined() && !value.isBool())
            return wrong(member);
        *into = value.toBool();
    }
    // What each kind cannot go without.
    if ((piece.kind == Kind::send || piece.kind == Kind::edit) && piece.text.isEmpty())
        return wrong("text");
    if ((piece.kind == Kind::edit || piece.kind == Kind::deletion) && !piece.messageID)
        return wrong("message");
    if (piece.kind == Kind::document && piece.path.isEmpty())
        return wrong("path");
    return piece;
}

OutboxJournal::OutboxJournal(QString token) : m_token(std::move(token)) {}

OutboxJournal::~OutboxJournal() {
    m_timers.reset();
    if (m_file >= 0) {
        if (!m_live.isEmpty())
            ::fdatasync(m_file);
        ::close(m_file);
    }
    // The file stays for the next program when it holds anything; the lock goes with this program.
    if (m_lock >= 0) {
        if (m_live.isEmpty() && !m_keepAtEnd) {
            ::unlink(native(m_path).constData());
            ::unlink(native(m_lockPath).constData());
        }
        ::close(m_lock);
    }
    // Files adopted and not settled stay for the next program, which sends them again: a repeat, not a
    // hole.
    for (const Claim& claim : std::as_const(m_claims))
        ::close(claim.lock);
}

std::expected<QString, QString> OutboxJournal::botFolder(const QString& token) {
    QString refusal;
    for (int place = 0; place < placeCount; ++place) {
        const auto folder = makePlace(place, token);
        if (folder)
            return folder;
        if (refusal.isEmpty())
            refusal = folder.error();
    }
    return std::unexpected(refusal);
}

QString OutboxJournal::folder() const {
    if (!m_folder.isEmpty())
        return m_folder;
    if (const auto data = appDataDirectory())
        return *data + QLatin1Char('/') + outboxFolderName;
    return {};
}

std::expected<void, QString> OutboxJournal::open() {
    if (m_file >= 0)
        return {};
    if (m_lock < 0) {
        // The first place that takes a lock and a file; what the data folder's said, should none.
        QString refusal;
        for (int place = 0; place < placeCount && m_lock < 0; ++place) {
            const auto folder = makePlace(place, m_token);
            if (!folder) {
                if (refusal.isEmpty())
                    refusal = folder.error();
                continue;
            }
            // Another program sweeping the locks that guard no file may take a new lock's name between its
            // creation and its lock: a new name is tried then.
            for (int tries = 0; m_lock < 0 && tries < 3; ++tries) {
                const QString base =
                    *folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
                m_path = base + journalSuffix;
                m_lockPath = base + lockSuffix;
                m_lock = takeHeldLock(m_lockPath, O_CREAT | O_EXCL);
            }
            if (m_lock >= 0)
                m_file = ::open(native(m_path).constData(),
                                O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (m_file < 0) {
                const QString failed = m_lock >= 0 ? m_path : m_lockPath;
                if (refusal.isEmpty())
                    refusal = QStringLiteral("%1: %2").arg(failed, systemError());
                if (m_lock >= 0) {
                    ::unlink(native(m_lockPath).constData());
                    ::close(m_lock);
                    m_lock = -1;
                }
                continue;
            }
            m_folder = *folder;
            m_elsewhere.reset();
            if (place > 0)
                m_elsewhere = Elsewhere{QString(), refusal, m_folder};
        }
        if (m_lock < 0)
            return std::unexpected(refusal);
        if (m_elsewhere) {
            if (const auto data = appDataDirectory())
                m_elsewhere->wanted = *data + QLatin1Char('/') + outboxFolderName;
            else
                m_elsewhere->wanted = userDataHome() + QStringLiteral("/Corvane/") + outboxFolderName;
        }
    }
    if (m_file < 0)
        m_file =
            ::open(native(m_path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_file < 0)
        return std::unexpected(QStringLiteral("%1: %2").arg(m_path, systemError()));
    struct stat info {};
    m_fileBytes = ::fstat(m_file, &info) == 0 ? qint64(info.st_size) : 0;
    return {};
}

void OutboxJournal::empty() {
    m_live.clear();
    m_liveBytes = 0;
    m_fileBytes = 0;
    if (m_file < 0)
        return;
    if (::ftruncate(m_file, 0) == 0)
        return;
    // A file that cannot be cut is removed: its name is opened anew at the next record.
    ::unlink(native(m_path).constData());
    ::close(m_file);
    m_file = -1;
}

bool OutboxJournal::stillNamed() const {
    struct stat open {};
    struct stat named {};
    return ::fstat(m_file, &open) == 0 && ::lstat(native(m_path).constData(), &named) == 0 &&
           open.st_ino == named.st_ino && open.st_dev == named.st_dev;
}

void OutboxJournal::letGo() {
    if (m_file >= 0)
        ::close(m_file);
    if (m_lock >= 0)
        ::close(m_lock);
    m_file = -1;
    m_lock = -1;
    m_live.clear();
    m_liveBytes = 0;
    m_fileBytes = 0;
}

std::expected<void, QString> OutboxJournal::append(const QByteArray& line) {
    if (m_broken)
        return std::unexpected(QStringLiteral("%1: an earlier write failed").arg(m_path));
    // A file removed under the program (its folder deleted, say) would take records nobody can read: looked
    // at once in each spell between syncs, not at every record.
    if (m_file >= 0 && !std::exchange(m_nameChecked, true) && !stillNamed()) {
        const QString gone = QStringLiteral("%1 was removed").arg(m_path);
        letGo();
        m_broken = true;
        return std::unexpected(gone);
    }
    if (const auto opened = open(); !opened) {
        m_broken = true;
        return opened;
    }
    if (!writeAll(m_file, line)) {
        const QString error = QStringLiteral("%1: %2").arg(m_path, systemError());
        m_broken = true;
        empty();
        return std::unexpected(error);
    }
    m_fileBytes += line.size();
    syncSoon();
    return {};
}

std::expected<void, QString> OutboxJournal::put(const OutboxPiece& piece, bool toBack) {
    const QByteArray line = piece.journalRecord(toBack);
    if (const auto written = append(line); !written)
        return written;
    m_liveBytes += line.size() - m_live.value(piece.number, 0);
    m_live.insert(piece.number, line.size());
    return {};
}

std::expected<void, QString> OutboxJournal::done(quint64 number) {
    const auto found = m_live.constFind(number);
    if (found == m_live.cend() || m_broken)
        return {};
    const QByteArray line = QByteArrayLiteral("{\"done\":") + QByteArray::number(number) + "}\n";
    if (const auto written = append(line); !written)
        return written;
    m_liveBytes -= m_live.value(number);
    m_live.remove(number);
    return {};
}

bool OutboxJournal::wantsRewrite() const {
    // Cutting the file at every moment nothing waits would cost a change of its size each time.
    constexpr qint64 smallestWorthIt = 1 << 20;
    return m_fileBytes > smallestWorthIt && m_fileBytes > 4 * m_liveBytes;
}

std::expected<void, QString> OutboxJournal::rewrite(const QList<OutboxPiece>& pieces) {
    if (pieces.isEmpty() && m_file < 0 && m_lock < 0) {
        m_broken = false;
        return {};
    }
    if (const auto opened = open(); !opened) {
        m_broken = true;
        return opened;
    }
    QByteArray bytes;
    QHash<quint64, qint64> live;
    for (const OutboxPiece& piece : pieces) {
        const QByteArray line = piece.journalRecord();
        live.insert(piece.number, line.size());
        bytes += line;
    }
    if (pieces.isEmpty()) {
        empty();
        m_broken = m_file < 0 && QFile::exists(m_path);
        return {};
    }
    // Whatever stands at the name goes first: what is written there anew is never what a link names.
    if (struct stat named{}; ::lstat(native(m_path).constData(), &named) == 0 && !S_ISREG(named.st_mode))
        ::unlink(native(m_path).constData());
    if (const auto written =
            writeFileAtomically(m_path, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        !written) {
        m_broken = true;
        empty();
        return std::unexpected(QStringLiteral("%1: %2").arg(m_path, written.error()));
    }
    // The name holds the new file now (its content synced by the write); the old one's descriptor writes
    // where nobody reads. The name itself is on disk before anything leans on it (an adopted file going).
    syncFolder(m_folder);
    ::close(m_file);
    m_file = -1;
    m_broken = false;
    if (const auto opened = open(); !opened) {
        m_broken = true;
        return opened;
    }
    m_live = std::move(live);
    m_liveBytes = bytes.size();
    m_fileBytes = bytes.size();
    return {};
}

void OutboxJournal::syncSoon() {
    if (m_syncDue || !m_timers)
        return;
    m_syncDue = true;
    QTimer::singleShot(syncDelayMilliseconds, m_timers.get(), [this] {
        m_syncDue = false;
        m_nameChecked = false;
        const int file = m_file >= 0 ? ::dup(m_file) : -1;
        if (file < 0)
            return;
        const QByteArray folder = native(m_folder);
        // Off the main thread: a sync may take as long as the disk likes.
        QThreadPool::globalInstance()->start([file, folder] {
            ::fdatasync(file);
            ::close(file);
            syncFolder(QFile::decodeName(folder));
        });
    });
}

namespace {

// A journal's records replayed: what waits, in each chat's order.
struct Replay {
    std::list<OutboxPiece> pieces;
    QHash<quint64, std::list<OutboxPiece>::iterator> byNumber;

    void put(OutboxPiece piece, bool toBack) {
        if (piece.number == 0) {
            pieces.push_back(std::move(piece));
            return;
        }
        if (const auto found = byNumber.find(piece.number); found != byNumber.end()) {
            if (!toBack) {
                *found.value() = std::move(piece);
                return;
            }
            pieces.erase(found.value());
        }
        const quint64 number = piece.number;
        byNumber.insert(number, pieces.insert(pieces.end(), std::move(piece)));
    }
    void done(quint64 number) {
        if (const auto found = byNumber.find(number); found != byNumber.end()) {
            pieces.erase(found.value());
            byNumber.erase(found);
        }
    }
};

// Replays `bytes` (the log, or the one document of the older whole-file journal) into `replay`: the
// problems, one for each record that is not one.
QStringList replay(const QByteArray& bytes, Replay& into) {
    QStringList problems;
    int index = 0;
    // The older journal is one document, however it is laid out; a log fails to parse past its first line.
    const QJsonDocument whole = QJsonDocument::fromJson(bytes);
    const QList<QByteArray> lines = whole.isObject() && whole.object().contains(QStringLiteral("pieces"))
                                        ? QList<QByteArray>{bytes}
                                        : bytes.split('\n');
    for (const QByteArray& line : lines) {
        ++index;
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError parse{};
        const QJsonObject record = QJsonDocument::fromJson(line, &parse).object();
        if (parse.error != QJsonParseError::NoError) {
            problems.append(QStringLiteral("line %1 is no record").arg(index));
            continue;
        }
        QList<QJsonValue> puts;
        if (const QJsonValue whole = record.value(QStringLiteral("pieces")); whole.isArray()) {
            for (const QJsonValue& member : whole.toArray())
                puts.append(member);
        } else if (const QJsonValue put = record.value(QStringLiteral("put")); !put.isUndefined()) {
            puts.append(put);
        } else if (const auto done = json::decodeInteger(record.value(QStringLiteral("done")))) {
            into.done(quint64(*done));
            continue;
        } else {
            problems.append(QStringLiteral("line %1 is no record").arg(index));
            continue;
        }
        for (const QJsonValue& member : std::as_const(puts)) {
            const auto piece = member.isObject() ? OutboxPiece::fromJson(member.toObject())
                                                 : std::expected<OutboxPiece, QString>(std::unexpected(
                                                       QStringLiteral("a member that is no object")));
            if (!piece) {
                problems.append(QStringLiteral("line %1 was left out: %2").arg(index).arg(piece.error()));
                continue;
            }
            into.put(*piece, record.value(QStringLiteral("back")).toBool());
        }
    }
    return problems;
}

} // namespace

int OutboxJournal::lockElsewhere(const QString& path, const QString& lockPath, QString& keptAt, bool& held) {
    held = false;
    // Its own lock, where it is there to be read: its program, should it still run, holds it.
    if (struct stat info{}; ::lstat(native(lockPath).constData(), &info) == 0) {
        if (const int lock = takeHeldLockToRead(lockPath); lock >= 0)
            return lock;
        held = errno == EWOULDBLOCK;
        if (held)
            return -1;
    }
    // Else one under its name in the first of the bot's folders that can hold it: every taker looks there.
    const QString own = QFileInfo(path).absolutePath();
    for (int place = 0; place < placeCount; ++place) {
        const auto folder = makePlace(place, m_token);
        if (!folder || *folder == own)
            continue;
        const QString candidate = *folder + QLatin1Char('/') + takenName(path) + lockSuffix;
        if (const int lock = takeHeldLock(candidate, O_CREAT); lock >= 0) {
            keptAt = candidate;
            return lock;
        }
        held = errno == EWOULDBLOCK;
        if (held)
            return -1;
    }
    return -1;
}

OutboxJournal::Adopted OutboxJournal::adoptAbandoned() {
    Adopted adopted;
    const QStringList places = existingPlaces(m_token);
    if (places.isEmpty()) {
        if (const auto folder = botFolder(m_token); !folder)
            adopted.problems.append(folder.error());
        return adopted;
    }
    QSet<QString> claimed;
    for (const Claim& claim : std::as_const(m_claims)) {
        claimed.insert(claim.path);
        claimed.insert(claim.lockPath);
    }
    QHash<QString, qsizetype> byIdentity;
    for (const QString& place : places) {
        const QDir dir(place);
        const QFileInfoList files =
            dir.entryInfoList({QStringLiteral("*") + journalSuffix, QStringLiteral("*") + olderJournalSuffix},
                              QDir::Files | QDir::System, QDir::Time | QDir::Reversed);
        QSet<QString> guarded;
        for (const QFileInfo& file : files) {
            const QString path = file.absoluteFilePath();
            const QString lockPath = path.left(path.lastIndexOf(QLatin1Char('.'))) + lockSuffix;
            guarded.insert(lockPath);
            if (path == m_path || claimed.contains(path) || removeIfMarkedTaken(places, path, lockPath))
                continue;
            QString claimLock = lockPath;
            const int lock = claim(path, claimLock, adopted);
            if (lock < 0)
                continue;
            if (readClaimed(path, lock, claimLock, adopted, byIdentity))
                claimed.insert(claimLock);
        }
        sweepUnguarded(place, guarded, claimed);
    }
    return adopted;
}

bool OutboxJournal::removeIfMarkedTaken(const QStringList& places, const QString& path,
                                        const QString& lockPath) {
    if (std::none_of(places.cbegin(), places.cend(),
                     [&path](const QString& folder) { return markedTaken(folder, path); }))
        return false;
    if (::unlink(native(path).constData()) == 0) {
        ::unlink(native(lockPath).constData());
        for (const QString& folder : places)
            ::unlink(native(folder + QLatin1Char('/') + takenName(path) + takenSuffix).constData());
    }
    return true;
}

int OutboxJournal::claim(const QString& path, QString& lockPath, Adopted& adopted) {
    // Held: its program still runs and sends it. Taken: this program alone reads it.
    int lock = takeHeldLock(lockPath, O_CREAT);
    if (lock < 0 && (errno == EPERM || errno == EACCES || errno == EROFS)) {
        // A folder made read-only: its lock is kept where it can be.
        bool held = false;
        const QString beside = std::exchange(lockPath, QString());
        lock = lockElsewhere(path, beside, lockPath, held);
        if (lock < 0 && held)
            errno = EWOULDBLOCK;
    }
    if (lock < 0 && errno == EWOULDBLOCK)
        ++adopted.held;
    return lock;
}

bool OutboxJournal::readClaimed(const QString& path, int lock, const QString& lockPath, Adopted& adopted,
                                QHash<QString, qsizetype>& byIdentity) {
    const auto bytes = readNoFollow(path);
    if (!bytes) {
        if (QFile::exists(path))
            adopted.problems.append(QStringLiteral("%1 cannot be read: %2").arg(path, bytes.error()));
        ::close(lock);
        return false;
    }
    ++adopted.files;
    Replay replayed;
    const QStringList problems = replay(*bytes, replayed);
    for (const QString& problem : problems)
        adopted.problems.append(QStringLiteral("%1: %2").arg(path, problem));
    const int pieces = int(replayed.pieces.size());
    // A piece of an older journal is known by its file and its place there: every reader of that file
    // gives it the same identity, and the copy a taker cut short wrote keeps it.
    const QString origin = QFileInfo(path).completeBaseName();
    qsizetype index = 0;
    for (OutboxPiece& piece : replayed.pieces) {
        ++index;
        if (piece.identity.isEmpty())
            piece.identity = piece.number > 0 ? QStringLiteral("%1:%2").arg(origin).arg(piece.number)
                                              : QStringLiteral("%1@%2").arg(origin).arg(index);
        if (const auto seen = byIdentity.constFind(piece.identity); seen != byIdentity.cend()) {
            adopted.pieces[*seen] = std::move(piece);
            continue;
        }
        byIdentity.insert(piece.identity, adopted.pieces.size());
        adopted.pieces.append(std::move(piece));
    }
    // On disk, under its lock, until what it held is in this program's log.
    m_claims.append(Claim{path, lockPath, lock, !problems.isEmpty(), pieces, int(problems.size())});
    return true;
}

void OutboxJournal::sweepUnguarded(const QString& place, const QSet<QString>& guarded,
                                   const QSet<QString>& claimed) {
    const QDir dir(place);
    // Locks a killed program left without a file (it died before its first record, or an older version
    // kept its lock after its file went), and marks of files that are gone: nobody needs them.
    for (const QFileInfo& file :
         dir.entryInfoList({QStringLiteral("*") + lockSuffix}, QDir::Files | QDir::System)) {
        const QString lockPath = file.absoluteFilePath();
        if (guarded.contains(lockPath) || lockPath == m_lockPath || claimed.contains(lockPath))
            continue;
        const int lock = takeHeldLock(lockPath);
        if (lock < 0)
            continue;
        ::unlink(native(lockPath).constData());
        ::close(lock);
    }
    for (const QFileInfo& file :
         dir.entryInfoList({QStringLiteral("*") + takenSuffix}, QDir::Files | QDir::System)) {
        const auto bytes = readNoFollow(file.absoluteFilePath());
        const QString marked =
            bytes ? QJsonDocument::fromJson(*bytes).object().value(QStringLiteral("path")).toString()
                  : QString();
        if (!markedTaken(place, marked))
            ::unlink(native(file.absoluteFilePath()).constData());
    }
}

QStringList OutboxJournal::settleAdopted() {
    QStringList problems;
    for (const Claim& claim : std::exchange(m_claims, {})) {
        bool gone = false;
        // What could not be read stays where the user can find it, told with what was sent of it.
        if (claim.unreadable) {
            if (const QString aside = moveCorruptFileAside(claim.path, false); !aside.isEmpty()) {
                UnreadableDataFiles::shared().recordReadInPart(aside, claim.pieces, claim.problems);
                problems.append(QStringLiteral("the file is kept as %1").arg(aside));
                gone = true;
            }
        }
        if (!gone)
            gone = ::unlink(native(claim.path).constData()) == 0 || errno == ENOENT;
        if (!gone) {
            // A folder made read-only: the file stays, marked as sent where a later program looks.
            const QString error = systemError();
            bool marked = false;
            const QByteArray identity = QJsonDocument(identityOf(claim.path)).toJson(QJsonDocument::Compact);
            for (int place = 0; place < placeCount && !marked; ++place) {
                const auto folder = makePlace(place, m_token);
                if (!folder || *folder == QFileInfo(claim.path).absolutePath())
                    continue;
                marked = writeFileAtomically(*folder + QLatin1Char('/') + takenName(claim.path) + takenSuffix,
                                             identity, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                             .has_value();
                if (marked)
                    syncFolder(*folder);
            }
            problems.append(
                marked
                    ? QStringLiteral("%1 cannot be removed (%2): it is marked as sent").arg(claim.path, error)
                    : QStringLiteral("%1 cannot be removed (%2), nor marked as sent: a later "
                                     "program sends it again")
                          .arg(claim.path, error));
        }
        ::unlink(native(claim.path + newSuffix).constData());
        if (!claim.lockPath.isEmpty())
            ::unlink(native(claim.lockPath).constData());
        ::close(claim.lock);
    }
    return problems;
}

} // namespace corvane
