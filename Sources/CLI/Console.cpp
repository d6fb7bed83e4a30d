#include "Console.h"

#include "Lean/LeanConsole.h"

namespace corvane {

// Over the lean console's streams, so that both programs note a lost write of standard output alike.
Console Console::standard() {
    const LeanConsole lean = LeanConsole::standard();
    return Console{
        [lean](const QString& text) { lean.printLine(text.toStdString()); },
        [lean](const QString& text) { lean.printErrorLine(text.toStdString()); },
        lean.inputIsTerminal,
        [] { return QByteArray::fromStdString(readStandardInput()); },
        lean.outputFailure,
    };
}

int endOfOutput(Console& console, int status, const QString& prefix) {
    const int lost = console.outputFailure ? console.outputFailure(true) : 0;
    if (status != 0 || lost == 0)
        return status;
    return endAfterLostOutput(
        [&console](std::string_view line) {
            console.printErrorLine(QString::fromUtf8(line.data(), qsizetype(line.size())));
        },
        lost, prefix.toStdString());
}

} // namespace corvane
