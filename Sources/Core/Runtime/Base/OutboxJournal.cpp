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
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corvane {

namespace {

const QString journalSuffix = QStringLiteral(".json");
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
    if (unknownFates > 0)
        object.insert(QStringLiteral("unknownFates"), unknownFates);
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
    std::optional<qint64> unknown;
    if (!optionalInteger("unknownFates", unknown))
        return wrong("unknownFates");
    piece.unknownFates = int(std::clamp<qint64>(unknown.value_or(0), 0, 1000));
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
    // The file stays for the next program when it holds anything; the lock goes with this program.
    if (m_lock >= 0) {
        if (!m_written)
            ::unlink(native(m_lockPath).constData());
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

std::expected<void, QString> OutboxJournal::open() {
    if (m_lock >= 0)
        return {};
    const auto folder = botFolder(m_token);
    if (!folder)
        return std::unexpected(folder.error());
    m_folder = *folder;
    const QString base = m_folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_path = base + journalSuffix;
    m_lockPath = base + lockSuffix;
    m_lock = takeHeldLock(m_lockPath, O_CREAT | O_EXCL);
    if (m_lock < 0)
        return std::unexpected(QStringLiteral("%1: %2").arg(m_lockPath, systemError()));
    return {};
}

std::expected<void, QString> OutboxJournal::write(const QList<OutboxPiece>& pieces) {
    if (pieces.isEmpty() && !m_written)
        return {};
    if (const auto opened = open(); !opened)
        return opened;
    if (pieces.isEmpty()) {
        if (::unlink(native(m_path).constData()) != 0 && errno != ENOENT)
            return std::unexpected(QStringLiteral("%1: %2").arg(m_path, systemError()));
        m_written = false;
        return {};
    }
    QJsonArray array;
    for (const OutboxPiece& piece : pieces)
        array.append(piece.toJson());
    const QByteArray bytes =
        QJsonDocument(QJsonObject{{QStringLiteral("pieces"), array}}).toJson(QJsonDocument::Compact);
    const QString next = m_path + newSuffix;
    const QByteArray nextPath = native(next);
    // A file left by a write that did not finish goes (unlink removes a link, never what it names).
    ::unlink(nextPath.constData());
    const int fd = ::open(nextPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(QStringLiteral("%1: %2").arg(next, systemError()));
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const QString writeError = systemError();
    ::close(fd);
    if (!written) {
        ::unlink(nextPath.constData());
        return std::unexpected(QStringLiteral("%1: %2").arg(next, writeError));
    }
    if (::rename(nextPath.constData(), native(m_path).constData()) != 0) {
        const QString error = systemError();
        ::unlink(nextPath.constData());
        return std::unexpected(QStringLiteral("%1: %2").arg(m_path, error));
    }
    syncFolder(m_folder);
    m_written = true;
    return {};
}

OutboxJournal::Adopted OutboxJournal::adoptAbandoned() {
    Adopted adopted;
    const auto folder = botFolder(m_token);
    if (!folder) {
        adopted.problems.append(folder.error());
        return adopted;
    }
    const QDir dir(*folder);
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*") + journalSuffix},
                                                  QDir::Files | QDir::System, QDir::Time | QDir::Reversed);
    for (const QFileInfo& file : files) {
        const QString path = file.absoluteFilePath();
        if (path == m_path)
            continue;
        const QString base = path.chopped(journalSuffix.size());
        const QString lockPath = base + lockSuffix;
        // Held: its program still runs and sends it. Taken: this program alone reads it.
        const int lock = takeHeldLock(lockPath, O_CREAT);
        if (lock < 0)
            continue;
        const auto bytes = readNoFollow(path);
        if (!bytes) {
            if (QFile::exists(path))
                adopted.problems.append(QStringLiteral("%1 cannot be read: %2").arg(path, bytes.error()));
            ::close(lock);
            continue;
        }
        QJsonParseError parse{};
        const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parse);
        const QJsonValue array = document.object().value(QStringLiteral("pieces"));
        if (parse.error != QJsonParseError::NoError || !array.isArray()) {
            const QString aside = moveCorruptFileAside(path);
            adopted.problems.append(QStringLiteral("%1 holds no outbox; it is kept as %2")
                                        .arg(path, aside.isEmpty() ? path : aside));
        } else {
            ++adopted.files;
            bool bad = false;
            int index = 0;
            for (const QJsonValue& member : array.toArray()) {
                ++index;
                const auto piece = member.isObject() ? OutboxPiece::fromJson(member.toObject())
                                                     : std::expected<OutboxPiece, QString>(std::unexpected(
                                                           QStringLiteral("a member that is no object")));
                if (piece) {
                    adopted.pieces.append(*piece);
                    continue;
                }
                bad = true;
                adopted.problems.append(
                    QStringLiteral("member %1 of %2 was left out: %3").arg(index).arg(path, piece.error()));
            }
            // What could not be read stays where the user can find it; the rest is this program's now.
            const QString aside = bad ? moveCorruptFileAside(path) : QString();
            if (bad && !aside.isEmpty())
                adopted.problems.append(QStringLiteral("the file is kept as %1").arg(aside));
            else
                ::unlink(native(path).constData());
        }
        ::unlink(native(path + newSuffix).constData());
        ::unlink(native(lockPath).constData());
        ::close(lock);
    }
    return adopted;
}

} // namespace corvane
