#include "Lean/LeanConsole.h"
#include "Lean/LeanMemoryCommand.h"
#include "Platform/FileDescriptorIO.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// The build that answers everything else (delivery, import, the program's help, the interactive mode)
// and brings in a legacy memory. It loads Qt; the memory commands agents run during their turns do not,
// which is why they are answered here.
constexpr auto fullProgramName = "CorvaneCLIFull";

std::string folderOfThisProgram() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    std::string text(path, std::size_t(length));
    const auto slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash);
}

// Beside this program (the build folder, or an installed bin folder), else in the install prefix's
// lib/corvane folder.
std::optional<std::string> fullProgramPath() {
    const std::string folder = folderOfThisProgram();
    if (folder.empty())
        return std::nullopt;
    for (const std::string& candidate :
         {folder + '/' + fullProgramName, folder + "/../lib/corvane/" + fullProgramName}) {
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// Standard input that the memory command already read is handed on as a file in memory, so the full
// program reads the same bytes.
bool restoreStandardInput(const std::string& bytes) {
    const int file = ::memfd_create("corvane-input", MFD_CLOEXEC);
    if (file < 0)
        return false;
    if (!corvane::writeAll(file, bytes)) {
        ::close(file);
        return false;
    }
    const bool placed = ::lseek(file, 0, SEEK_SET) == 0 && ::dup2(file, STDIN_FILENO) == STDIN_FILENO;
    ::close(file);
    return placed;
}

int handOver(char** argv, const std::optional<std::string>& consumedInput) {
    const auto program = fullProgramPath();
    if (!program) {
        std::fprintf(stderr, "This command needs %s, which was not found beside this program.\n",
                     fullProgramName);
        return 1;
    }
    if (consumedInput && !restoreStandardInput(*consumedInput)) {
        std::fprintf(stderr, "Standard input could not be passed on: %s\n", std::strerror(errno));
        return 1;
    }
    argv[0] = const_cast<char*>(program->c_str());
    ::execv(program->c_str(), argv);
    std::fprintf(stderr, "%s could not be started: %s\n", fullProgramName, std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // A file-size limit (ulimit -f) fails the write with EFBIG, which the memory store answers as it
    // answers a full disk: rolled back, journal gone, the reason printed. Left to the signal, the process
    // would die mid-write. The full build this one hands over to keeps the setting across the exec.
    std::signal(SIGXFSZ, SIG_IGN);
    corvane::LeanConsole console = corvane::LeanConsole::standard();
    if (argc > 1 && std::strcmp(argv[1], "memory") == 0) {
        if (const auto status =
                corvane::runLeanMemoryCommand(std::vector<std::string>(argv + 2, argv + argc), console))
            return *status;
    }
    return handOver(argv, console.consumedInput);
}
