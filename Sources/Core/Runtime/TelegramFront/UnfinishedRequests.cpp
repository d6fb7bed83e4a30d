#include "Runtime/TelegramFront/UnfinishedRequests.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileDescriptorIO.h"
#include "Platform/GraphemeText.h"
#include "Platform/JsonDecoding.h"
#include "Platform/JsonStringText.h"
#include "Platform/Logging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr qsizetype firstLineLimit = 120;
constexpr qsizetype listedRequestLimit = 20;
const QString journalSuffix = QStringLiteral(".jsonl");
// Where a journal with nothing outstanding is started over: about a thousand requests.
constexpr qint64 restartAfterBytes = 64 * 1024;

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString botFolderName(const QString& token) {
    return QString::fromLatin1(
        QCryptographicHash::hash(token.trimmed().toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

// The bot's folder, made private when missing.
std::optional<QString> botFolder(const QString& bot) {
    const auto data = appDataDirectory();
    if (!data)
        return std::nullopt;
    const QString root = *data + QStringLiteral("/telegram-requests");
    const QString folder = root + QLatin1Char('/') + bot;
    if (!ensurePrivateDirectory(root) || !ensurePrivateDirectory(folder)) {
        qCWarning(lcPersistence).noquote() << "Cannot create" << folder;
        return std::nullopt;
    }
    return folder;
}

// The lines are laid out here rather than through a QJsonObject: a request begins on the road of every
// update taken. The members stand in the order a QJsonObject gives them.
QByteArray beginLine(const UnfinishedRequests::Request& request) {
    QByteArray line;
    line.reserve(64 + 3 * (request.chatID.size() + request.firstLine.size()));
    line.append("{\"begin\":").append(QByteArray::number(request.updateID)).append(",\"chat\":");
    appendJsonString(
        line, std::u16string_view(QStringView(request.chatID).utf16(), std::size_t(request.chatID.size())));
    line.append(",\"text\":");
    appendJsonString(line, std::u16string_view(QStringView(request.firstLine).utf16(),
                                               std::size_t(request.firstLine.size())));
    line.append("}\n");
    return line;
}

QByteArray endLine(qint64 updateID) {
    return "{\"end\":" + QByteArray::number(updateID) + "}\n";
}

// The requests a journal began and did not end, in the order they began. A line cut short by the end of
// its writer is passed over.
QList<UnfinishedRequests::Request> unfinishedIn(const QByteArray& bytes) {
    QMap<qint64, UnfinishedRequests::Request> open;
    QList<qint64> order;
    for (const QByteArray& line : bytes.split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (const auto begun = json::decodeInteger(entry.value(QStringLiteral("begin")))) {
            if (!open.contains(*begun))
                order.append(*begun);
            open.insert(*begun, {*begun, entry.value(QStringLiteral("chat")).toString(),
                                 entry.value(QStringLiteral("text")).toString()});
        } else if (const auto ended = json::decodeInteger(entry.value(QStringLiteral("end")))) {
            open.remove(*ended);
        }
    }
    QList<UnfinishedRequests::Request> requests;
    for (const qint64 id : order)
        if (const auto found = open.constFind(id); found != open.cend())
            requests.append(*found);
    return requests;
}

} // namespace

UnfinishedRequests::Ticket& UnfinishedRequests::Ticket::operator=(Ticket&& other) noexcept {
    if (this != &other) {
        finish();
        m_journal = std::move(other.m_journal);
        other.m_journal.reset();
        m_bot = std::move(other.m_bot);
        m_updateID = other.m_updateID;
    }
    return *this;
}

UnfinishedRequests::Ticket::~Ticket() {
    finish();
}

void UnfinishedRequests::Ticket::finish() {
    if (const auto journal = m_journal.lock())
        journal->finish(m_bot, m_updateID);
    m_journal.reset();
}

UnfinishedRequests::Abandoned::Abandoned(Abandoned&& other) noexcept
    : m_files(std::exchange(other.m_files, {})), m_requests(std::exchange(other.m_requests, {})) {}

UnfinishedRequests::Abandoned::~Abandoned() {
    for (const File& file : std::as_const(m_files))
        ::close(file.fd);
}

void UnfinishedRequests::Abandoned::discard() {
    // Removed while still locked, so no other bridge reads a journal that has been reported already.
    for (const File& file : std::as_const(m_files)) {
        ::unlink(QFile::encodeName(file.path).constData());
        ::close(file.fd);
    }
    m_files.clear();
    m_requests.clear();
}

std::shared_ptr<UnfinishedRequests> UnfinishedRequests::create() {
    return std::shared_ptr<UnfinishedRequests>(new UnfinishedRequests());
}

UnfinishedRequests::~UnfinishedRequests() {
    for (const Journal& journal : std::as_const(m_journals)) {
        if (journal.fd < 0)
            continue;
        if (journal.open.isEmpty())
            ::unlink(QFile::encodeName(journal.path).constData());
        ::close(journal.fd);
    }
}

UnfinishedRequests::Journal* UnfinishedRequests::journalFor(const QString& bot) {
    auto found = m_journals.find(bot);
    if (found != m_journals.end())
        return found->fd >= 0 ? &*found : nullptr;
    Journal& journal = m_journals[bot]; // a journal that cannot be opened is not tried again
    const auto folder = botFolder(bot);
    if (!folder)
        return nullptr;
    journal.path = *folder + QLatin1Char('/') + m_instance.toString(QUuid::WithoutBraces) + journalSuffix;
    const QByteArray native = QFile::encodeName(journal.path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        qCWarning(lcPersistence).noquote()
            << "Cannot keep unfinished requests in" << journal.path << "-" << systemError();
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    journal.fd = fd;
    return &journal;
}

void UnfinishedRequests::append(Journal& journal, const QByteArray& line) {
    // One write per line: with O_APPEND a line is never interleaved with another, and a bridge killed
    // between two lines leaves whole lines behind.
    if (writeAll(journal.fd, line))
        journal.written += line.size();
    else
        qCWarning(lcPersistence).noquote() << "Cannot write" << journal.path << "-" << systemError();
}

const QString& UnfinishedRequests::botOf(const QString& token) {
    if (m_lastBot.isEmpty() || token != m_lastToken) {
        m_lastToken = token;
        m_lastBot = botFolderName(token);
    }
    return m_lastBot;
}

UnfinishedRequests::Ticket UnfinishedRequests::begin(const QString& token, const Request& request) {
    const QString bot = botOf(token);
    Journal* journal = journalFor(bot);
    if (!journal)
        return Ticket();
    append(*journal, beginLine(request));
    journal->open.insert(request.updateID);
    return Ticket(weak_from_this(), bot, request.updateID);
}

void UnfinishedRequests::finish(const QString& bot, qint64 updateID) {
    const auto found = m_journals.find(bot);
    if (found == m_journals.end() || found->fd < 0 || !found->open.remove(updateID))
        return;
    // Nothing outstanding and grown past a few pages: start the journal over rather than let it grow with
    // every request. Not at every request: a request ends while its answer leaves, and appending a line
    // costs less than cutting the file.
    if (found->open.isEmpty() && found->written >= restartAfterBytes && ::ftruncate(found->fd, 0) == 0) {
        found->written = 0;
        return;
    }
    append(*found, endLine(updateID));
}

UnfinishedRequests::Abandoned UnfinishedRequests::collectAbandoned(const QString& token) {
    Abandoned abandoned;
    const auto folder = botFolder(botFolderName(token));
    if (!folder)
        return abandoned;
    const QStringList names = QDir(*folder).entryList({QStringLiteral("*") + journalSuffix},
                                                      QDir::Files | QDir::Hidden | QDir::System, QDir::Time);
    // Oldest first, so that the notice lists the requests in the order they came.
    for (auto name = names.crbegin(); name != names.crend(); ++name) {
        const QString path = *folder + QLatin1Char('/') + *name;
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat info {};
        // A journal someone holds belongs to a running bridge; a file that is not ours is not read.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
            ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        // What a failing read brought still counts: a request told twice beats one never told.
        QByteArray journal;
        (void)readAll(fd, journal);
        abandoned.m_requests.append(unfinishedIn(journal));
        abandoned.m_files.append({fd, path});
    }
    return abandoned;
}

QString UnfinishedRequests::firstLineOf(const QString& text) {
    const QString line = text.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    if (graphemeCountUpTo(line, firstLineLimit + 1) <= firstLineLimit)
        return line;
    return firstGraphemes(line, firstLineLimit) + QStringLiteral("…");
}

QString UnfinishedRequests::noticeText(const QList<Request>& requests) {
    QString text = requests.size() == 1
                       ? QStringLiteral("The bridge stopped before it finished this request, so it was not "
                                        "completed:")
                       : QStringLiteral("The bridge stopped before it finished these requests, so they were "
                                        "not completed:");
    for (qsizetype i = 0; i < requests.size() && i < listedRequestLimit; ++i)
        text += QStringLiteral("\n- ") + requests[i].firstLine;
    if (requests.size() > listedRequestLimit)
        text += QStringLiteral("\n- and %1 more").arg(requests.size() - listedRequestLimit);
    text += QStringLiteral("\nSend again what you still need.");
    return text;
}

} // namespace corvane
