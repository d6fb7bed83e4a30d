#include "Lean/LeanMemoryCommand.h"

#include "Lean/LeanCLIError.h"
#include "Lean/LeanCommandLineTexts.h"
#include "Lean/LeanConsole.h"
#include "Lean/LeanMemoryArguments.h"
#include "Lean/LeanRecentTopics.h"
#include "Lean/LeanRecordDetailText.h"
#include "Lean/LeanRecordOperations.h"
#include "Lean/LeanTopicOperations.h"
#include "MemoryCore/Location.h"
#include "MemoryCore/MemoryExportFile.h"
#include "MemoryCore/MemoryListings.h"
#include "MemoryCore/Record.h"
#include "MemoryCore/Store.h"
#include "MemoryCore/Utf8Text.h"
#include "Vocabulary/AppUsageText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace corvane {

namespace {

using lean::CLIError;
using memorycore::Document;
using memorycore::MemoryError;
using memorycore::ProjectLocation;
using memorycore::Record;
using memorycore::Result;
using memorycore::Selection;
using memorycore::SQLiteDatabase;
using memorycore::Time;
namespace MemoryArguments = lean::MemoryArguments;
namespace MemoryRecordOperations = lean::MemoryRecordOperations;
namespace MemoryTopicOperations = lean::MemoryTopicOperations;
namespace CommandLineTexts = lean::CommandLineTexts;
namespace MemoryListings = memorycore::MemoryListings;

// Every failure of a memory run: an argument error or an error of the store.
using Failure = std::variant<CLIError, MemoryError>;
using Outcome = std::expected<void, Failure>;

std::string describe(const Failure& failure) {
    return std::visit([](const auto& error) { return error.description(); }, failure);
}

bool handsOver(const Failure& failure) {
    const auto* error = std::get_if<MemoryError>(&failure);
    return error && error->code == MemoryError::Code::legacyMigrationPending;
}

std::unexpected<Failure> fail(CLIError error) {
    return std::unexpected(Failure(std::move(error)));
}

std::unexpected<Failure> fail(MemoryError error) {
    return std::unexpected(Failure(std::move(error)));
}

std::unexpected<Failure> fail(MemoryError::Code code, std::string text = {}) {
    return fail(MemoryError::make(code, std::move(text)));
}

// The record a command wrote, as its answer names it.
struct WrittenRecord {
    std::string id;
    std::string path;
};

// Runs `change` over the selected records in one write transaction and hands back the record it returns,
// by its id and path: its content, which may be the largest text the memory takes, is not kept.
Result<WrittenRecord> mutateMemoryRecord(const ProjectLocation& location, const Selection& selection,
                                         const std::function<Result<Record>(Document&)>& change) {
    std::optional<WrittenRecord> result;
    auto written = memorycore::update(location, selection, [&](Document& document) -> Result<void> {
        auto changed = change(document);
        if (!changed)
            return std::unexpected(changed.error());
        result = WrittenRecord{std::move(changed->id), std::move(changed->path)};
        return {};
    });
    if (!written)
        return std::unexpected(written.error());
    return std::move(*result);
}

std::optional<std::vector<std::string>> givenTags(const MemoryArguments::TagValues& values) {
    return values.given ? std::optional(values.tags) : std::nullopt;
}

class MemoryRun {
public:
    MemoryRun(ProjectLocation location, std::vector<std::string> arguments, LeanConsole& console)
        : m_location(std::move(location)), m_arguments(std::move(arguments)), m_console(console) {}

    // What a successful command shows is left in `output`, so that a hand-over found late still leaves
    // the streams untouched; a listing of the whole memory is written as it is read instead, once the
    // memory is known to be readable here.
    Outcome run(const std::string& command) {
        if (command == "usage")
            return print(appUsageText);
        if (command == "help" || command == "-h" || command == "--help")
            return print(CommandLineTexts::memoryHelp);
        if (command == "index")
            return listing(MemoryListings::memoryTree);
        if (command == "topics")
            return listing(MemoryListings::activePaths);
        if (command == "search")
            return search();
        if (command == "export")
            return exportMemory();
        if (command == "read")
            return read();
        if (command == "add")
            return add();
        if (command == "update")
            return update();
        if (command == "supersede")
            return supersede();
        if (command == "append" || command == "write" || command == "compact")
            return topicCommand(command);
        if (command == "delete")
            return deleteRecord();
        if (command == "recent-topic")
            return recentTopic();
        if (command == "path")
            return path();
        return fail(CLIError{"Unknown memory command: " + command});
    }

    std::optional<std::string> output;

private:
    Outcome print(std::string text) {
        output = std::move(text);
        return {};
    }

    // Sorted runs of a large listing go to unnamed files in the temporary folder.
    static std::string temporaryFolder() {
        const char* folder = std::getenv("TMPDIR");
        return folder && folder[0] == '/' ? std::string(folder) : std::string("/tmp");
    }

    using Listing = Result<void> (*)(const MemoryListings::Context&, const MemoryListings::Output&);

    Outcome listing(Listing list) {
        return streamed([&](SQLiteDatabase& db, const std::string& index) {
            return list(MemoryListings::Context{db, index, memorycore::memoryNow(), temporaryFolder()},
                        console());
        });
    }

    Outcome search() {
        // "--archived" is taken only without "--full", so it stays a query word next to it.
        const bool archived = MemoryArguments::removeFlag(m_arguments, "--full") ||
                              MemoryArguments::removeFlag(m_arguments, "--archived");
        const bool history = MemoryArguments::removeFlag(m_arguments, "--all");
        const std::vector<std::string> tags = MemoryArguments::takeTagValues(m_arguments).tags;
        std::string words;
        for (std::size_t i = 0; i < m_arguments.size(); ++i)
            words += (i > 0 ? " " : "") + m_arguments[i];
        const auto query = memorycore::MemorySearch::makeQuery(
            m_arguments.empty() ? std::nullopt : std::optional(words), tags, archived, history);
        return streamed([&](SQLiteDatabase& db, const std::string& index) {
            return MemoryListings::search(
                MemoryListings::Context{db, index, memorycore::memoryNow(), temporaryFolder()}, query,
                console());
        });
    }

    MemoryListings::Output console() {
        return [this](std::string_view text) -> Result<void> {
            m_console.write(text);
            // Nobody gets the rest of a listing whose output is lost: the command ends, and says so.
            if (lostOutput(m_console, false) != 0)
                return std::unexpected(MemoryError::make(MemoryError::Code::fileSystem, "standard output"));
            return {};
        };
    }

    // Runs a listing over the memory as it stands and ends it with the line end every result has.
    Outcome streamed(const memorycore::StoredRead& list) {
        if (auto listed = memorycore::readAsStored(m_location, list); !listed)
            return fail(listed.error());
        m_console.write("\n");
        return {};
    }

    Outcome exportMemory() {
        if (m_arguments.empty())
            return fail(CLIError{CommandLineTexts::exportUsage});
        const std::string file = absoluteFilePath(m_arguments.front());
        if (auto exported = memorycore::exportToFile(m_location, file); !exported)
            return fail(exported.error());
        return print("Exported project memory to " + file);
    }

    // The file is named relative to where the program was started, whatever the project is; "." and ".."
    // are taken out of the name as written, without looking at the file system.
    static std::string absoluteFilePath(const std::string& argument) {
        std::string path = argument;
        if (!path.starts_with('/')) {
            std::string folder(4096, '\0');
            while (!::getcwd(folder.data(), folder.size()) && errno == ERANGE)
                folder.resize(folder.size() * 2);
            folder.resize(std::strlen(folder.c_str()));
            path = folder + '/' + path;
        }
        std::vector<std::string> pieces;
        std::size_t start = 0;
        while (start <= path.size()) {
            const std::size_t end = std::min(path.find('/', start), path.size());
            const std::string piece = path.substr(start, end - start);
            if (piece == "..") {
                if (!pieces.empty())
                    pieces.pop_back();
            } else if (!piece.empty() && piece != ".") {
                pieces.push_back(piece);
            }
            start = end + 1;
        }
        std::string cleaned;
        for (const std::string& piece : pieces)
            cleaned += '/' + piece;
        return cleaned.empty() ? std::string("/") : cleaned;
    }

    Outcome read() {
        const bool full = MemoryArguments::removeFlag(m_arguments, "--full");
        const bool all = MemoryArguments::removeFlag(m_arguments, "--all");
        if (m_arguments.empty())
            return fail(CLIError{CommandLineTexts::readUsage});
        const std::string key = m_arguments.front();
        const Time now = memorycore::memoryNow();
        const auto document = memorycore::read(m_location, Selection{{}, key, !all, false});
        if (!document)
            return fail(document.error());

        if (const auto path = memorycore::normalizePath(key)) {
            std::vector<const Record*> matches;
            for (const Record& record : document->records) {
                if (record.path == *path && (all || record.isCurrent(now)))
                    matches.push_back(&record);
            }
            if (!matches.empty()) {
                std::stable_sort(matches.begin(), matches.end(), [](const Record* a, const Record* b) {
                    return a->updatedAt > b->updatedAt;
                });
                std::string texts;
                for (std::size_t i = 0; i < matches.size(); ++i)
                    texts += (i > 0 ? "\n\n---\n\n" : "") + lean::recordDetailText(*matches[i], full, now);
                return print(std::move(texts));
            }
        }

        // A blank key is no id prefix: it must not pick the only record there is.
        const std::string prefix = memorycore::toLower(memorycore::trimmed(key));
        const Record* found = nullptr;
        if (!prefix.empty()) {
            for (const Record& record : document->records) {
                if (!MemoryRecordOperations::idStartsWith(record.id, prefix) ||
                    !(all || record.isCurrent(now)))
                    continue;
                if (found)
                    return fail(MemoryError::Code::ambiguousRecord, key);
                found = &record;
            }
        }
        if (!found)
            return fail(MemoryError::Code::recordNotFound, key);
        return print(lean::recordDetailText(*found, full, now));
    }

    Outcome add() {
        const auto tags = MemoryArguments::takeTagValues(m_arguments);
        const auto expiry = MemoryArguments::takeExpiry(m_arguments);
        if (!expiry)
            return fail(expiry.error());
        auto input = MemoryArguments::keyAndText(m_arguments, CommandLineTexts::addUsage, m_console);
        if (!input)
            return fail(input.error());
        const Time now = memorycore::memoryNow();
        const auto path = memorycore::normalizePath(input->key);
        if (!path)
            return fail(path.error());
        if (memorycore::trimmedView(input->text()).empty())
            return fail(MemoryError::Code::emptyContent);
        // The record takes the text as standard input gave it, and the console holds it no longer: it
        // may be the largest text the memory takes, and it is written as base64 three times over in
        // one row. The record lies at the path the change selected, so the change runs once; were it
        // run again, it would find no text left and fail.
        const auto record = mutateMemoryRecord(
            m_location, Selection{{*path}, std::nullopt, false, false}, [&](Document& document) {
                return MemoryRecordOperations::addRecord(document, *path, input->takeTrimmedText(m_console),
                                                         tags.tags, *expiry, now);
            });
        if (!record)
            return fail(record.error());
        return print("Added memory record " + record->id + " at " + record->path);
    }

    Outcome update() {
        const auto tags = givenTags(MemoryArguments::takeTagValues(m_arguments));
        const bool clearExpiry = MemoryArguments::removeFlag(m_arguments, "--clear-expiry");
        const auto expiry = MemoryArguments::takeExpiry(m_arguments);
        if (!expiry)
            return fail(expiry.error());
        auto input =
            MemoryArguments::keyAndOptionalText(m_arguments, CommandLineTexts::updateUsage, m_console);
        if (!input)
            return fail(input.error());
        const bool hasText = !input->text().empty();
        if (!hasText && !tags && !*expiry && !clearExpiry)
            return fail(CLIError{"Update requires content, tags, expiry, or --clear-expiry."});
        const Time now = memorycore::memoryNow();
        // The record takes standard input's text as `add` does; it stays at its path, which the change
        // selected.
        const auto record =
            mutateMemoryRecord(m_location, Selection{{}, input->key, false, false}, [&](Document& document) {
                return MemoryRecordOperations::updateRecord(
                    document, input->key, now,
                    hasText ? std::optional(input->takeTrimmedText(m_console)) : std::nullopt, tags,
                    clearExpiry, *expiry);
            });
        if (!record)
            return fail(record.error());
        return print("Updated memory record " + record->id + " at " + record->path);
    }

    Outcome supersede() {
        const auto newPath = MemoryArguments::takeValue(m_arguments, "--path");
        const auto tags = givenTags(MemoryArguments::takeTagValues(m_arguments));
        const auto expiry = MemoryArguments::takeExpiry(m_arguments);
        if (!expiry)
            return fail(expiry.error());
        auto input = MemoryArguments::keyAndText(m_arguments, CommandLineTexts::supersedeUsage, m_console);
        if (!input)
            return fail(input.error());
        const Time now = memorycore::memoryNow();
        if (memorycore::trimmedView(input->text()).empty())
            return fail(MemoryError::Code::emptyContent);
        // The replacement's path is read too: it must not already hold an active record.
        Selection selection{{}, input->key, false, false};
        if (newPath) {
            if (auto normalized = memorycore::normalizePath(*newPath))
                selection.paths.push_back(std::move(*normalized));
        }
        // The replacement takes standard input's text as `add` does; it lies at a selected path too.
        const auto record = mutateMemoryRecord(m_location, selection, [&](Document& document) {
            return MemoryRecordOperations::supersedeRecord(document, input->key, now, newPath,
                                                           input->takeTrimmedText(m_console), tags, *expiry);
        });
        if (!record)
            return fail(record.error());
        return print("Superseded memory with record " + record->id + " at " + record->path);
    }

    Outcome topicCommand(const std::string& command) {
        const char* usage = command == "append"  ? CommandLineTexts::appendUsage
                            : command == "write" ? CommandLineTexts::writeUsage
                                                 : CommandLineTexts::compactUsage;
        auto input = MemoryArguments::keyAndText(m_arguments, usage, m_console);
        if (!input)
            return fail(input.error());
        const auto topic = memorycore::normalizePath(input->key);
        if (!topic)
            return fail(topic.error());
        // Each takes standard input's text as `add` does, once the memory is known to be one this code
        // writes; a blank note or summary changes nothing.
        const auto text = [&] { return input->takeTrimmedText(m_console); };
        if (command != "write" && memorycore::trimmedView(input->text()).empty())
            return {};
        const Result<void> done =
            command == "write"    ? MemoryTopicOperations::writeTopic(m_location, *topic, text)
            : command == "append" ? MemoryTopicOperations::appendTopic(m_location, *topic, text)
                                  : MemoryTopicOperations::compactTopic(m_location, *topic, text);
        if (!done)
            return fail(done.error());
        return {};
    }

    Outcome deleteRecord() {
        if (m_arguments.empty())
            return fail(CLIError{CommandLineTexts::deleteUsage});
        const std::string key = m_arguments.front();
        const Time now = memorycore::memoryNow();
        // Records that link to the removed one lose that link, so they are read too.
        const auto done =
            memorycore::update(m_location, Selection{{}, key, false, true}, [&](Document& document) {
                return MemoryRecordOperations::deleteRecord(document, key, now);
            });
        if (!done)
            return fail(done.error());
        return {};
    }

    Outcome recentTopic() {
        const auto topic =
            MemoryArguments::textArgument(m_arguments, CommandLineTexts::recentTopicUsage, m_console);
        if (!topic)
            return fail(topic.error());
        auto list = lean::RecentTopics::record(*topic, m_location);
        if (!list)
            return fail(list.error());
        return print(std::move(*list));
    }

    Outcome path() {
        // Reading nothing but the index still creates and upgrades the database, so the path names a file.
        if (const auto document = memorycore::read(m_location, Selection{}); !document)
            return fail(document.error());
        auto file = m_location.databasePath();
        if (!file)
            return fail(file.error());
        return print(std::move(*file));
    }

    ProjectLocation m_location;
    std::vector<std::string> m_arguments;
    LeanConsole& m_console;
};

constexpr auto failurePrefix = "Memory command failed: ";

// An agent reads what a command printed as its answer: an answer that did not reach it is a failure.
int endOfOutput(LeanConsole& console, int status) {
    if (const int lost = lostOutput(console, true))
        return endAfterLostOutput(console.printErrorLine, lost, failurePrefix);
    return status;
}

} // namespace

std::optional<int> runLeanMemoryCommand(std::vector<std::string> arguments, LeanConsole& console) {
    // The full program reads its arguments as decoded text; bytes that are not UTF-8 are left to it.
    if (!std::all_of(arguments.begin(), arguments.end(),
                     [](const std::string& argument) { return memorycore::isValidUtf8(argument); }))
        return std::nullopt;
    // The current folder is taken by its own bytes (see ProjectLocation), not as decoded text.
    const std::string project = MemoryArguments::resolveProjectPath(arguments, ".");
    if (arguments.empty()) {
        console.printLine(CommandLineTexts::memoryHelp);
        return endOfOutput(console, 0);
    }
    if (!isLeanMemoryCommand(arguments.front()))
        return std::nullopt;
    const std::string command = arguments.front();
    arguments.erase(arguments.begin());
    MemoryRun run(ProjectLocation::of(project), std::move(arguments), console);
    const Outcome outcome = run.run(command);
    if (!outcome && handsOver(outcome.error()))
        return std::nullopt;
    if (outcome && run.output)
        console.printLine(*run.output);
    // A listing cut short by its lost output failed for that reason alone.
    if (const int lost = lostOutput(console, true))
        return endAfterLostOutput(console.printErrorLine, lost, failurePrefix);
    if (!outcome) {
        console.printErrorLine(failurePrefix + describe(outcome.error()));
        return 1;
    }
    return 0;
}

bool isLeanMemoryCommand(std::string_view command) {
    return command != "import";
}

} // namespace corvane
