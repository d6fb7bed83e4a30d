#pragma once

#include "MemoryCore/Location.h"
#include "MemoryCore/MemoryError.h"
#include "MemoryCore/MemoryTime.h"

#include <functional>
#include <string>

// Writing a project's export file: the one export both programs write, whether a command line, the window
// or the chat asked for it.
namespace corvane::memorycore {

// Writes the export of the project's memory as it stands to `file` (an absolute path in the file system's
// bytes; a link to a file replaces the file it names). The text goes into a new file beside it, which
// replaces it only once complete and on disk, readable by the user alone; a failure leaves the old file
// as it was. The new file has no name while it is written (O_TMPFILE), so an export killed midway leaves
// nothing. Where the file system has no such files, it is named `<file>.export-<process id>-<process
// start>.<random>`, so that what an export killed midway left is recognised as its writer's and removed
// by the next export into that folder, whichever file it writes, while the file of an export still
// running is left alone.
//
// A failure to write comes back as `fileSystem`, "Could not write <file>: <the system's reason>"; a memory
// that cannot be read gives the store's error.
Result<void> exportToFile(const ProjectLocation& location, const std::string& file, Time now = memoryNow());

// What tests put in the place of the file system and of a writer's death, for the whole process.
struct ExportFileSeams {
    // False: the new file is named from the start, as on a file system without files of no name.
    bool unnamedFiles = true;
    // Called with the new file's name once it has one beside the file, just before it replaces the file.
    std::function<void(const std::string&)> beforeReplacing;
};
ExportFileSeams& exportFileSeams();

} // namespace corvane::memorycore
