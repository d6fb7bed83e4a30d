#include "MemoryCommand.h"

#include "CLIError.h"
#include "CommandLineTexts.h"
#include "Console.h"
#include "Lean/LeanConsole.h"
#include "Lean/LeanMemoryArguments.h"
#include "Lean/LeanMemoryCommand.h"
#include "MemoryCore/MemoryError.h"
#include "Projects/ProjectMemoryExport.h"
#include "Projects/ProjectMemoryStore.h"

#include <QDir>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane {

namespace {

using ProjectMemoryStore::ProjectLocation;
using ProjectMemoryStore::Selection;
namespace MemoryArguments = lean::MemoryArguments;
using Arguments = MemoryArguments::Arguments;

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

QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

Arguments utf8Arguments(const QStringList& arguments) {
    Arguments result;
    result.reserve(std::size_t(arguments.size()));
    for (const QString& argument : arguments)
        result.push_back(argument.toStdString());
    return result;
}

// Import; every other command is the lean code's.
class MemoryRun {
public:
    MemoryRun(ProjectLocation location, Arguments arguments, Console& console)
        : m_location(std::move(location)), m_arguments(std::move(arguments)), m_console(console) {}

    Outcome run(const QString& command) {
        if (command == QLatin1String("import"))
            return importMemory();
        return fail(CLIError{QStringLiteral("Unknown memory command: ") + command});
    }

private:
    Outcome print(const QString& text) {
        m_console.printLine(text);
        return {};
    }

    // The file is named relative to where the program was started, whatever the project is.
    static QString fileArgument(const QString& argument) {
        return QDir::cleanPath(QDir::current().absoluteFilePath(argument));
    }

    Outcome importMemory() {
        if (m_arguments.empty())
            return fail(CLIError{QLatin1String(CommandLineTexts::importUsage)});
        // Read as it goes into the database: an export of a large memory is never held whole.
        const auto imported =
            ProjectMemoryStore::importBundleFile(fileArgument(text(m_arguments.front())), m_location);
        if (!imported)
            return fail(imported.error());
        return print(
            QStringLiteral("Imported project memory with %1 active paths").arg(imported->activePaths));
    }

    ProjectLocation m_location;
    Arguments m_arguments;
    Console& m_console;
};

// The lean code's streams over the program's own. Standard input is kept once read (by the lean console):
// a run the lean code gives up on is tried again, and it must see the same text. What a listing writes
// piece by piece is printed line by line.
LeanConsole leanConsole(Console& console, std::string& written) {
    return LeanConsole{
        [&console](std::string_view line) { console.printLine(text(line)); },
        [&console](std::string_view line) { console.printErrorLine(text(line)); },
        [&console] { return console.inputIsTerminal(); },
        [&console] { return console.readAllInput().toStdString(); },
        [&console, &written](std::string_view bytes) {
            written += bytes;
            std::size_t start = 0;
            for (std::size_t end = written.find('\n'); end != std::string::npos;
                 end = written.find('\n', start)) {
                console.printLine(text(std::string_view(written).substr(start, end - start)));
                start = end + 1;
            }
            written.erase(0, start);
        },
        [&console](bool flush) { return console.outputFailure ? console.outputFailure(flush) : 0; },
        {},
    };
}

const QString failurePrefix = QStringLiteral("Memory command failed: ");

int failed(Console& console, const QString& reason) {
    console.printErrorLine(failurePrefix + reason);
    return 1;
}

} // namespace

int runMemoryCommand(QStringList arguments, Console& console) {
    const Arguments all = utf8Arguments(arguments);
    Arguments rest = all;
    // The current folder is taken by its own bytes (see ProjectLocation), not as decoded text.
    const ProjectLocation location =
        ProjectLocation::of(text(MemoryArguments::resolveProjectPath(rest, ".")));
    if (rest.empty()) {
        console.printLine(CommandLineTexts::memoryHelp());
        return endOfOutput(console, 0, failurePrefix);
    }
    const std::string command = rest.front();
    rest.erase(rest.begin());

    if (isLeanMemoryCommand(command)) {
        std::string written;
        LeanConsole lean = leanConsole(console, written);
        if (const auto status = runLeanMemoryCommand(all, lean))
            return *status;
        // An older encrypted memory waits: reading the project brings it in, after which the lean code
        // finds the database it expects.
        if (const auto document = ProjectMemoryStore::read(location, Selection{}); !document)
            return failed(console, document.error().description());
        if (const auto status = runLeanMemoryCommand(all, lean))
            return *status;
        return failed(
            console,
            ProjectMemoryError::make(ProjectMemoryError::Code::legacyMigrationPending).description());
    }

    const Outcome outcome = MemoryRun(location, std::move(rest), console).run(text(command));
    if (!outcome)
        return failed(console, describe(outcome.error()));
    return endOfOutput(console, 0, failurePrefix);
}

} // namespace corvane
