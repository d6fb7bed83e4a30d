#include "Runtime/Base/OutboxJournal.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/AtomicFile.h"
#include "Platform/HeldLock.h"
#include "Platform/JsonDecoding.h"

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
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

std::expected<QByteArray, QString> readNoFollow(const QString& path) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::unexpected(systemError());
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const QString error = systemError();
            ::close(fd);
            return std::unexpected(error);
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

void syncFolder(const QString& folder) {
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

QJsonObject OutboxPiece::toJson() const {
    QJsonObject object{{QStringLiteral("number"), qint64(number)},
                       {QStringLiteral("chat"), chatID},
                       {QStringLiteral("kind"), QLatin1String(kindText(kind))}};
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
    if (held)
        object.insert(QStringLiteral("held"), true);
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
    if (!optionalInteger("replyTo", piece.replyTo))
        return wrong("replyTo");
    if (!optionalInteger("message", piece.messageID))
        return wrong("message");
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
    for (const auto& [member, into] : {std::pair{"live", &piece.live}, std::pair{"held", &piece.held}}) {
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
        if (m_live.isEmpty()) {
            ::unlink(native(m_path).constData());
            ::unlink(native(m_lockPath).constData());
        }
        ::close(m_lock);
    }
}

std::expected<QString, QString> OutboxJournal::botFolder(const QString& token) {
    const auto data = appDataDirectory();
    if (!data)
        return std::unexpected(QStringLiteral("there is no data folder"));
    const QString root = *data + QStringLiteral("/telegram-outbox");
    if (!ensurePrivateDirectory(*data))
        return std::unexpected(QStringLiteral("%1 cannot be made").arg(*data));
    if (const auto made = makePrivateFolder(root); !made)
        return std::unexpected(made.error());
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(token.trimmed().toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    const QString folder = root + QLatin1Char('/') + digest;
    if (const auto made = makePrivateFolder(folder); !made)
        return std::unexpected(made.error());
    return folder;
}

QString OutboxJournal::folder() const {
    if (!m_folder.isEmpty())
        return m_folder;
    if (const auto data = appDataDirectory())
        return *data + QStringLiteral("/telegram-outbox");
    return {};
}

std::expected<void, QString> OutboxJournal::open() {
    if (m_file >= 0)
        return {};
    if (m_lock < 0) {
        const auto folder = botFolder(m_token);
        if (!folder)
            return std::unexpected(folder.error());
        m_folder = *folder;
        // Another program sweeping the locks that guard no file may take a new lock's name between its
        // creation and its lock: a new name is tried then.
        for (int tries = 0; m_lock < 0 && tries < 3; ++tries) {
            const QString base =
                m_folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
            m_path = base + journalSuffix;
            m_lockPath = base + lockSuffix;
            m_lock = takeHeldLock(m_lockPath, O_CREAT | O_EXCL);
        }
        if (m_lock < 0)
            return std::unexpected(QStringLiteral("%1: %2").arg(m_lockPath, systemError()));
    }
    m_file = ::open(native(m_path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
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
    QJsonObject record{{QStringLiteral("put"), piece.toJson()}};
    if (toBack)
        record.insert(QStringLiteral("back"), true);
    const QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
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
        const QByteArray line = QJsonDocument(QJsonObject{{QStringLiteral("put"), piece.toJson()}})
                                    .toJson(QJsonDocument::Compact) +
                                '\n';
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
    // The name holds the new file now; the old one's descriptor writes where nobody reads.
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

OutboxJournal::Adopted OutboxJournal::adoptAbandoned() {
    Adopted adopted;
    const auto folder = botFolder(m_token);
    if (!folder) {
        adopted.problems.append(folder.error());
        return adopted;
    }
    const QDir dir(*folder);
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*") + journalSuffix, QStringLiteral("*") + olderJournalSuffix},
                          QDir::Files | QDir::System, QDir::Time | QDir::Reversed);
    QSet<QString> guarded;
    for (const QFileInfo& file : files) {
        const QString path = file.absoluteFilePath();
        const QString base = path.left(path.lastIndexOf(QLatin1Char('.')));
        const QString lockPath = base + lockSuffix;
        guarded.insert(lockPath);
        if (path == m_path)
            continue;
        // Held: its program still runs and sends it. Taken: this program alone reads it.
        const int lock = takeHeldLock(lockPath, O_CREAT);
        if (lock < 0) {
            if (errno == EWOULDBLOCK)
                ++adopted.held;
            continue;
        }
        const auto bytes = readNoFollow(path);
        if (!bytes) {
            if (QFile::exists(path))
                adopted.problems.append(QStringLiteral("%1 cannot be read: %2").arg(path, bytes.error()));
            ::close(lock);
            continue;
        }
        ++adopted.files;
        Replay replayed;
        const QStringList problems = replay(*bytes, replayed);
        for (const QString& problem : problems)
            adopted.problems.append(QStringLiteral("%1: %2").arg(path, problem));
        for (OutboxPiece& piece : replayed.pieces)
            adopted.pieces.append(std::move(piece));
        // What could not be read stays where the user can find it; the rest is this program's now.
        const QString aside = problems.isEmpty() ? QString() : moveCorruptFileAside(path);
        if (!aside.isEmpty())
            adopted.problems.append(QStringLiteral("the file is kept as %1").arg(aside));
        else if (::unlink(native(path).constData()) != 0 && errno != ENOENT)
            adopted.problems.append(QStringLiteral("%1 cannot be removed: %2").arg(path, systemError()));
        ::unlink(native(path + newSuffix).constData());
        ::unlink(native(lockPath).constData());
        ::close(lock);
    }
    // Locks a killed program left without a file (it died before its first record, or an older version
    // kept its lock after its file went): nobody needs them.
    for (const QFileInfo& file :
         dir.entryInfoList({QStringLiteral("*") + lockSuffix}, QDir::Files | QDir::System)) {
        const QString lockPath = file.absoluteFilePath();
        if (guarded.contains(lockPath) || lockPath == m_lockPath)
            continue;
        const int lock = takeHeldLock(lockPath);
        if (lock < 0)
            continue;
        ::unlink(native(lockPath).constData());
        ::close(lock);
    }
    return adopted;
}

} // namespace corvane
