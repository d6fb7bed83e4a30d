#include "MemoryCommand.h"

#include "CLIError.h"
#include "CommandLineTexts.h"
#include "Console.h"
#include "MemoryArguments.h"
#include "MemoryRecordOperations.h"
#include "MemoryTopicOperations.h"
#include "Platform/AtomicFile.h"
#include "Platform/Expected.h"
#include "Projects/ProjectMemoryExport.h"
#include "Projects/ProjectMemorySearch.h"
#include "Projects/ProjectMemoryStore.h"
#include "RecentTopics.h"
#include "RecordDetailText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <variant>

namespace corvane {

namespace {

using ProjectMemoryStore::Document;
using ProjectMemoryStore::ProjectLocation;
using ProjectMemoryStore::Record;
using ProjectMemoryStore::Selection;

// A bundle is a few megabytes at most; a larger file is refused before it is read, so that a wrong or
// hostile file cannot exhaust memory.
constexpr qint64 maximumImportBytes = 256 * 1024 * 1024;

// Every failure of a memory run: an argument error or an error of the store.
using Failure = std::variant<CLIError, ProjectMemoryError>;
using Outcome = std::expected<void, Failure>;

QString describe(const Failure& failure) {
    return std::visit([](const auto& error) { return error.description(); }, failure);
}

std::unexpected<Failure> fail(CLIError error) {
    return std::unexpected(Failure(std::move(error)));
}

std::unexpected<Failure> fail(ProjectMemoryError error) {
    return std::unexpected(Failure(std::move(error)));
}

std::unexpected<Failure> fail(ProjectMemoryError::Code code, QString text = {}) {
    return fail(ProjectMemoryError::make(code, std::move(text)));
}

// Runs `change` over the selected records in one write transaction and hands back the record it returns.
MemoryResult<Record> mutateMemoryRecord(const ProjectLocation& location, const Selection& selection,
                                        const std::function<MemoryResult<Record>(Document&)>& change) {
    std::optional<Record> result;
    auto written = ProjectMemoryStore::update(location, selection, [&](Document& document) {
        return transform(change(document), [&result](Record record) { result = std::move(record); });
    });
    return transform(written, [&result] { return *result; });
}

std::optional<QStringList> givenTags(const MemoryArguments::TagValues& values) {
    return values.given ? std::optional<QStringList>(values.tags) : std::nullopt;
}

class MemoryRun {
public:
    MemoryRun(ProjectLocation location, QStringList arguments, Console& console)
        : m_location(std::move(location)), m_arguments(std::move(arguments)), m_console(console) {}

    Outcome run(const QString& command) {
        if (command == QLatin1String("usage"))
            return print(CommandLineTexts::applicationUsage());
        if (command == QLatin1String("index"))
            return index();
        if (command == QLatin1String("topics"))
            return topics();
        if (command == QLatin1String("read"))
            return read();
        if (command == QLatin1String("search"))
            return search();
        if (command == QLatin1String("add"))
            return add();
        if (command == QLatin1String("update"))
            return update();
        if (command == QLatin1String("supersede"))
            return supersede();
        if (command == QLatin1String("export"))
            return exportMemory();
        if (command == QLatin1String("import"))
            return importMemory();
        if (command == QLatin1String("append") || command == QLatin1String("write") ||
            command == QLatin1String("compact"))
            return topicCommand(command);
        if (command == QLatin1String("delete"))
            return deleteRecord();
        if (command == QLatin1String("recent-topic"))
            return recentTopic();
        if (command == QLatin1String("path"))
            return path();
        if (command == QLatin1String("help") || command == QLatin1String("-h") ||
            command == QLatin1String("--help"))
            return print(CommandLineTexts::memoryHelp());
        return fail(CLIError{QStringLiteral("Unknown memory command: ") + command});
    }

private:
    Outcome print(const QString& text) {
        m_console.printLine(text);
        return {};
    }

    Outcome index() {
        const auto document = ProjectMemoryStore::load(m_location);
        if (!document)
            return fail(document.error());
        return print(ProjectMemoryStore::memoryTree(document->index, document->records, memoryNow()));
    }

    Outcome topics() {
        const auto paths = activeMemoryPaths(m_location);
        if (!paths)
            return fail(paths.error());
        return print(paths->isEmpty() ? QStringLiteral("(none)") : paths->join(QLatin1Char('\n')));
    }

    Outcome read() {
        const bool full = MemoryArguments::removeFlag(m_arguments, QStringLiteral("--full"));
        const bool all = MemoryArguments::removeFlag(m_arguments, QStringLiteral("--all"));
        if (m_arguments.isEmpty())
            return fail(CLIError{QLatin1String(CommandLineTexts::readUsage)});
        const QString key = m_arguments.first();
        const QDateTime now = memoryNow();
        const auto document = ProjectMemoryStore::read(m_location, Selection{{}, key, !all, false});
        if (!document)
            return fail(document.error());

        if (const auto path = ProjectMemoryStore::normalizePath(key)) {
            QList<Record> matches;
            for (const Record& record : document->records) {
                if (record.path == *path && (all || record.isCurrent(now)))
                    matches << record;
            }
            if (!matches.isEmpty()) {
                std::stable_sort(matches.begin(), matches.end(),
                                 [](const Record& a, const Record& b) { return a.updatedAt > b.updatedAt; });
                QStringList texts;
                for (const Record& record : matches)
                    texts << recordDetailText(record, full, now);
                return print(texts.join(QStringLiteral("\n\n---\n\n")));
            }
        }

        // A blank key is no id prefix: it must not pick the only record there is.
        const QString prefix = key.trimmed().toLower();
        const Record* found = nullptr;
        if (!prefix.isEmpty()) {
            for (const Record& record : document->records) {
                if (!record.id.toLower().startsWith(prefix) || !(all || record.isCurrent(now)))
                    continue;
                if (found)
                    return fail(ProjectMemoryError::Code::ambiguousRecord, key);
                found = &record;
            }
        }
        if (!found)
            return fail(ProjectMemoryError::Code::recordNotFound, key);
        return print(recordDetailText(*found, full, now));
    }

    Outcome search() {
        // "--archived" is taken only without "--full", so it stays a query word next to it.
        const bool archived = MemoryArguments::removeFlag(m_arguments, QStringLiteral("--full")) ||
                              MemoryArguments::removeFlag(m_arguments, QStringLiteral("--archived"));
        const bool history = MemoryArguments::removeFlag(m_arguments, QStringLiteral("--all"));
        const QStringList tags = MemoryArguments::takeTagValues(m_arguments).tags;
        const QString joined = m_arguments.join(QLatin1Char(' '));
        const std::optional<QString> query = joined.isEmpty() ? std::nullopt : std::optional(joined);
        const auto found =
            ProjectMemoryStore::search(query, archived, tags, history, m_location, memoryNow());
        if (!found)
            return fail(found.error());
        return print(*found);
    }

    // The file is named relative to where the program was started, whatever the project is.
    static QString fileArgument(const QString& argument) {
        return QDir::cleanPath(QDir::current().absoluteFilePath(argument));
    }

    Outcome exportMemory() {
        if (m_arguments.isEmpty())
            return fail(CLIError{QLatin1String(CommandLineTexts::exportUsage)});
        const QString file = fileArgument(m_arguments.first());
        const auto bytes = ProjectMemoryStore::exportDocument(m_location);
        if (!bytes)
            return fail(bytes.error());
        // The export holds the whole project memory: readable by the user alone.
        if (const auto written =
                writeFileAtomically(file, *bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            !written)
            return fail(ProjectMemoryError::Code::fileSystem,
                        QStringLiteral("Could not write %1: %2").arg(file, written.error()));
        return print(QStringLiteral("Exported project memory to ") + file);
    }

    Outcome importMemory() {
        if (m_arguments.isEmpty())
            return fail(CLIError{QLatin1String(CommandLineTexts::importUsage)});
        const QString path = fileArgument(m_arguments.first());
        // Opening a pipe waits for a writer and reading a device may never end: only files are bundles.
        const QFileInfo info(path);
        if (!info.isFile())
            return fail(ProjectMemoryError::Code::fileSystem,
                        QStringLiteral("Could not read %1: not a regular file").arg(path));
        const auto tooLarge = [&path] {
            return fail(ProjectMemoryError::Code::fileSystem,
                        QStringLiteral("Could not read %1: the file is larger than %2 MB")
                            .arg(path)
                            .arg(maximumImportBytes / (1024 * 1024)));
        };
        if (info.size() > maximumImportBytes)
            return tooLarge();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return fail(ProjectMemoryError::Code::fileSystem,
                        QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
        // Read no further than the limit, should the file have grown since it was measured.
        const QByteArray bytes = file.read(maximumImportBytes + 1);
        if (bytes.size() > maximumImportBytes)
            return tooLarge();
        if (file.error() != QFileDevice::NoError)
            return fail(ProjectMemoryError::Code::fileSystem,
                        QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
        const auto imported = ProjectMemoryStore::importBundle(bytes, m_location);
        if (!imported)
            return fail(imported.error());
        return print(
            QStringLiteral("Imported project memory with %1 active paths").arg(imported->summary.size()));
    }

    Outcome add() {
        const auto tags = MemoryArguments::takeTagValues(m_arguments);
        const auto expiry = MemoryArguments::takeExpiry(m_arguments);
        if (!expiry)
            return fail(expiry.error());
        const auto input =
            MemoryArguments::keyAndText(m_arguments, QLatin1String(CommandLineTexts::addUsage), m_console);
        if (!input)
            return fail(input.error());
        const QDateTime now = memoryNow();
        const auto path = ProjectMemoryStore::normalizePath(input->key);
        if (!path)
            return fail(path.error());
        const QString content = input->text.trimmed();
        if (content.isEmpty())
            return fail(ProjectMemoryError::Code::emptyContent);
        const auto record = mutateMemoryRecord(
            m_location, Selection{{*path}, std::nullopt, false, false}, [&](Document& document) {
                return MemoryRecordOperations::addRecord(document, *path, content, tags.tags, *expiry, now);
            });
        if (!record)
            return fail(record.error());
        return print(QStringLiteral("Added memory record %1 at %2").arg(record->id, record->path));
    }

    Outcome update() {
        const auto tags = givenTags(MemoryArguments::takeTagValues(m_arguments));
        const bool clearExpiry = MemoryArguments::removeFlag(m_arguments, QStringLiteral("--clear-expiry"));
        const auto expiry = MemoryArguments::takeExpiry(m_arguments);
        if (!expiry)
            return fail(expiry.error());
        const auto input = MemoryArguments::keyAndOptionalText(
            m_arguments, QLatin1String(CommandLineTexts::updateUsage), m_console);
        if (!input)
            return fail(input.error());
        if (!input->text && !tags && !*expiry && !clearExpiry)
            return fail(
                CLIError{QStringLiteral("Update requires content, tags, expiry, or --clear-expiry.")});
        const QDateTime now = memoryNow();
        const auto record =
            mutateMemoryRecord(m_location, Selection{{}, input->key, false, false}, [&](Document& document) {
                return MemoryRecordOperations::updateRecord(document, input->key, now, input->text, tags,
                                                            clearExpiry, *expiry);
            });
        if (!record)
            return fail(record.error());
        return print(QStringLiteral("Updated memory record %1 at %2").arg(record->id, record->path));
    }

    Outcome supersede() {
        const auto newPath = MemoryArguments::takeValue(m_arguments, QStringLiteral("--path"));
        const auto tags = givenTags(MemoryArguments::takeTagValues(m_arguments));
        const auto expiry = MemoryArguments::takeExpiry(m_arguments);
        if (!expiry)
            return fail(expiry.error());
        const auto input = MemoryArguments::keyAndText(
            m_arguments, QLatin1String(CommandLineTexts::supersedeUsage), m_console);
        if (!input)
            return fail(input.error());
        const QDateTime now = memoryNow();
        const QString content = input->text.trimmed();
        if (content.isEmpty())
            return fail(ProjectMemoryError::Code::emptyContent);
        // The replacement's path is read too: it must not already hold an active record.
        Selection selection{{}, input->key, false, false};
        if (newPath) {
            if (const auto normalized = ProjectMemoryStore::normalizePath(*newPath))
                selection.paths.append(*normalized);
        }
        const auto record = mutateMemoryRecord(m_location, selection, [&](Document& document) {
            return MemoryRecordOperations::supersedeRecord(document, input->key, now, newPath, content, tags,
                                                           *expiry);
        });
        if (!record)
            return fail(record.error());
        return print(QStringLiteral("Superseded memory with record %1 at %2").arg(record->id, record->path));
    }

    Outcome topicCommand(const QString& command) {
        const char* usage = command == QLatin1String("append")  ? CommandLineTexts::appendUsage
                            : command == QLatin1String("write") ? CommandLineTexts::writeUsage
                                                                : CommandLineTexts::compactUsage;
        const auto input = MemoryArguments::keyAndText(m_arguments, QLatin1String(usage), m_console);
        if (!input)
            return fail(input.error());
        const auto topic = ProjectMemoryStore::normalizePath(input->key);
        if (!topic)
            return fail(topic.error());
        MemoryResult<void> done;
        if (command == QLatin1String("write")) {
            done = MemoryTopicOperations::writeTopic(m_location, *topic, input->text);
        } else {
            const QString text = input->text.trimmed();
            if (text.isEmpty())
                return {};
            done = command == QLatin1String("append")
                       ? MemoryTopicOperations::appendTopic(m_location, *topic, text)
                       : MemoryTopicOperations::compactTopic(m_location, *topic, text);
        }
        if (!done)
            return fail(done.error());
        return {};
    }

    Outcome deleteRecord() {
        if (m_arguments.isEmpty())
            return fail(CLIError{QLatin1String(CommandLineTexts::deleteUsage)});
        const QString key = m_arguments.first();
        const QDateTime now = memoryNow();
        // Records that link to the removed one lose that link, so they are read too.
        const auto done =
            ProjectMemoryStore::update(m_location, Selection{{}, key, false, true}, [&](Document& document) {
                return MemoryRecordOperations::deleteRecord(document, key, now);
            });
        if (!done)
            return fail(done.error());
        return {};
    }

    Outcome recentTopic() {
        const auto topic = MemoryArguments::textArgument(
            m_arguments, QLatin1String(CommandLineTexts::recentTopicUsage), m_console);
        if (!topic)
            return fail(topic.error());
        const auto list = RecentTopics::record(*topic, m_location);
        if (!list)
            return fail(list.error());
        return print(*list);
    }

    Outcome path() {
        // Reading nothing but the index still creates and upgrades the database, so the path names a file.
        if (const auto document = ProjectMemoryStore::read(m_location, Selection{}); !document)
            return fail(document.error());
        const auto file = m_location.databasePath();
        if (!file)
            return fail(file.error());
        return print(*file);
    }

    ProjectLocation m_location;
    QStringList m_arguments;
    Console& m_console;
};

} // namespace

int runMemoryCommand(QStringList arguments, Console& console) {
    // The current folder is taken by its own bytes (see ProjectLocation), not as decoded text.
    const QString project = MemoryArguments::resolveProjectPath(arguments, QStringLiteral("."));
    if (arguments.isEmpty()) {
        console.printLine(CommandLineTexts::memoryHelp());
        return 0;
    }
    const QString command = arguments.takeFirst();
    const Outcome outcome =
        MemoryRun(ProjectLocation::of(project), std::move(arguments), console).run(command);
    if (!outcome) {
        console.printErrorLine(QStringLiteral("Memory command failed: ") + describe(outcome.error()));
        return 1;
    }
    return 0;
}

} // namespace corvane
