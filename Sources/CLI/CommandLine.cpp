/*
 * Turns the argument list into a file delivery, the help text, a memory command or, for everything
 * else, the interactive bridge. The result is the exit status: delivery and help settle it here,
 * with 0 for success and 1 after a line on the error stream, while the memory and interactive
 * branches pass on the status they are given.
 */
#include "CommandLine.h"

#include "CLIError.h"
#include "CommandLineTexts.h"
#include "Console.h"
#include "FileDeliveryClient.h"
#include "MemoryCommand.h"
#include "Platform/AppDataDirectory.h"

#include <QFileInfo>

namespace corvane {

namespace {

int runDeliver(QStringList arguments, Console& console, const std::function<bool()>& cancelled) {
    // The word deliver is already cut off, so the three arguments left are the path, the literal
    // --context and the context's text, in that fixed order.
    if (arguments.size() != 3 || arguments[1] != QLatin1String("--context")) {
        console.printErrorLine(QStringLiteral("File delivery failed: ") +
                               QLatin1String(CommandLineTexts::deliverUsage));
        return 1;
    }
    // A relative path is resolved against this process's working folder here, because the path is
    // handed to another process that need not share that folder.
    const QString filePath = QFileInfo(arguments[0]).absoluteFilePath();
    const auto delivered = deliverFileFromCLI(filePath, arguments[2], appDataDirectory(), {}, cancelled);
    if (!delivered) {
        console.printErrorLine(QStringLiteral("File delivery failed: ") + delivered.error().description());
        return 1;
    }
    console.printLine(QStringLiteral("File delivered."));
    return 0;
}

} // namespace

int runCommandLine(const QStringList& arguments, Console& console, const std::function<bool()>& cancelled,
                   const std::function<int()>& startInteractive) {
    const QString mode = arguments.isEmpty() ? QString() : arguments.first();
    if (mode == QLatin1String("deliver"))
        return runDeliver(arguments.mid(1), console, cancelled);
    if (mode == QLatin1String("--help") || mode == QLatin1String("help") || mode == QLatin1String("-h")) {
        console.printLine(CommandLineTexts::synopsis());
        console.printLine(CommandLineTexts::applicationUsage());
        return 0;
    }
    if (mode == QLatin1String("memory"))
        return runMemoryCommand(arguments.mid(1), console);
    // Any other first argument, or none, starts the terminal bridge.
    if (!startInteractive) {
        console.printErrorLine(QStringLiteral("The interactive mode is not available here."));
        return 1;
    }
    return startInteractive();
}

} // namespace corvane
