// The memory commands agents run, as whole processes, next to sqlite3 printing the same rows from the same
// database file in the same order, at 1,000, 10,000 and 100,000 records; and an import of a backup over a
// memory of the same records, next to sqlite3 deleting and inserting those rows in one transaction. The
// commands and their sqlite3 counterparts take turns, one run of each per round, so a load that changes
// during the measurement slows them alike. For each it prints the median wall time, the ratio to sqlite3's,
// the median peak resident memory of the process and of sqlite3's, and whether the command stays within twice
// sqlite3's time and within twice its memory plus 8 MB.
//
// Usage: MemoryCommandsBenchmark [runs, default 9] [sizes..., default 1000 10000 100000]
//
// Everything happens under a temporary HOME that is removed afterwards; the user's memory is not touched.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Sample {
    double milliseconds = 0;
    long peakKilobytes = 0;
};

// Runs `arguments` in `folder` with standard output to `output` (a file name) and waits for it.
Sample run(const std::vector<std::string>& arguments, const fs::path& folder, const std::string& output) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (out < 0 || in < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(in, STDIN_FILENO) < 0)
            ::_exit(126);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed (status %d): %s ...\n", status, arguments.at(0).c_str());
        std::exit(1);
    }
    return Sample{std::chrono::duration<double, std::milli>(end - start).count(), usage.ru_maxrss};
}

std::string jsonEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// A bundle of `count` records over a few hundred folders, in a shuffled order so that the table is not in
// path order, as a memory filled by agents over months is not. Most records mention "decision"; one in ten
// has a superseded predecessor at its path; one in fifty has expired.
void writeBundle(const fs::path& file, int count) {
    std::mt19937 random(42);
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        order[std::size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), random);
    std::FILE* out = std::fopen(file.c_str(), "w");
    std::fprintf(
        out, "{\"format\":\"corvane-memory-export\",\"version\":1,\"exportedAt\":\"2026-01-01T00:00:00Z\","
             "\"index\":\"\",\"topics\":{},\"records\":[");
    bool first = true;
    const auto record = [&](int i, bool superseded) {
        const std::string path = "area" + std::to_string(i % 23) + "/topic" + std::to_string(i % 311) +
                                 "/fact" + std::to_string(i);
        char id[40];
        std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012d", unsigned(random()),
                      i * 2 + (superseded ? 1 : 0));
        std::string content =
            (i % 9 == 0 ? "Note " : "Decision ") + std::to_string(i) +
            ": keep the build on Ninja with ccache because a cold build takes half an hour on "
            "two cores. Rejected: plain Make (slower incremental builds). Revisit when the "
            "\"Tests\" tree moves. Evidence in scripts/measure-ci.";
        if (i % 13 == 0)
            content += " Longer context follows. " + std::string(400, 'x');
        char updated[32];
        std::snprintf(updated, sizeof updated, "2026-%02d-%02dT%02d:%02d:00Z", 1 + i % 12, 1 + i % 28, i % 24,
                      (i / 24) % 60);
        std::fprintf(out,
                     "%s{\"id\":\"%s\",\"path\":\"%s\",\"content\":\"%s\",\"tags\":[\"t%d\",\"memory\"],"
                     "\"status\":\"%s\",\"createdAt\":\"2025-12-01T00:00:00Z\",\"updatedAt\":\"%s\",%s"
                     "\"isCompacted\":%s}",
                     first ? "" : ",", id, path.c_str(), jsonEscaped(content).c_str(), i % 7,
                     superseded ? "superseded" : "active", superseded ? "2025-12-15T00:00:00Z" : updated,
                     (!superseded && i % 50 == 7) ? "\"expiresAt\":\"2026-01-01T00:00:00Z\"," : "",
                     i % 17 == 0 ? "true" : "false");
        first = false;
    };
    for (const int i : order) {
        record(i, false);
        if (i % 10 == 3)
            record(i, true);
    }
    std::fprintf(out, "]}");
    std::fclose(out);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Command {
    std::string label;
    std::vector<std::string> program; // the memory call
    std::string reference;            // sqlite3's statement printing the same rows
    std::string output = "/dev/null"; // where sqlite3's rows go (the export writes a file)
    double timeBound = 2;             // the most its time may be, as a multiple of sqlite3's
    bool memoryBound = true;          // whether it must keep within twice sqlite3's memory plus 8 MB
};

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {1000, 10000, 100000};

    const fs::path self = fs::canonical("/proc/self/exe").parent_path();
    const std::string cli = (self / "CorvaneCLI").string();
    if (::access(cli.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "CorvaneCLI is not beside this program; build it first.\n");
        return 1;
    }
    if (std::system("command -v sqlite3 >/dev/null") != 0) {
        std::fprintf(stderr, "sqlite3 is needed for the reference queries.\n");
        return 1;
    }
    char scratchName[] = "/tmp/corvane-memory-benchmark-XXXXXX";
    const fs::path scratch = ::mkdtemp(scratchName);
    const fs::path home = scratch / "home";
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv("TMPDIR", scratch.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");

    // What decides "current" for the active-path queries, as the commands see it.
    const std::string live = " status = 'active' AND (expires_at IS NULL OR expires_at = '' OR expires_at > "
                             "strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))";
    std::printf("%-8s %-34s %10s %10s %7s %10s %10s  %s\n", "records", "call (median of runs)", "call ms",
                "sqlite3 ms", "ratio", "call MB", "sqlite3 MB", "within bounds");
    bool allWithin = true;
    for (const int size : sizes) {
        const fs::path project = scratch / ("project-" + std::to_string(size));
        fs::create_directories(project);
        const fs::path bundle = scratch / ("bundle-" + std::to_string(size) + ".cvmem");
        writeBundle(bundle, size);
        run({cli, "memory", "import", bundle.string()}, project, "/dev/null");
        const fs::path pathFile = scratch / "path.txt";
        run({cli, "memory", "path"}, project, pathFile.string());
        std::string database;
        {
            std::FILE* in = std::fopen(pathFile.c_str(), "r");
            char line[4096] = {};
            if (!in || !std::fgets(line, sizeof line, in))
                return 1;
            std::fclose(in);
            database = line;
            database.erase(database.find_last_not_of('\n') + 1);
        }
        // The import's counterpart: sqlite3 replacing the same rows with the same rows, in one transaction.
        const fs::path inserts = scratch / "inserts.sql";
        run({"sqlite3", database, ".mode insert memory_records", "SELECT * FROM memory_records;"}, project,
            inserts.string());
        const fs::path replacing = scratch / ("replace-" + std::to_string(size) + ".sql");
        {
            std::FILE* out = std::fopen(replacing.c_str(), "w");
            std::FILE* in = std::fopen(inserts.c_str(), "r");
            if (!out || !in)
                return 1;
            std::fputs("BEGIN IMMEDIATE;\nDELETE FROM memory_records;\n", out);
            char chunk[65536];
            for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
                std::fwrite(chunk, 1, n, out);
            std::fputs("COMMIT;\n", out);
            std::fclose(in);
            std::fclose(out);
        }
        const std::string exported = (project / "out.cvmem").string();
        const std::vector<Command> commands = {
            {"memory search decision",
             {cli, "memory", "search", "decision"},
             "SELECT id, path, tags_b64, status, updated_at, content_b64 FROM memory_records WHERE" + live +
                 " ORDER BY updated_at DESC, path;"},
            {"memory export <file>",
             {cli, "memory", "export", exported},
             "SELECT * FROM memory_records ORDER BY path, updated_at DESC;",
             (project / "rows.txt").string()},
            {"memory topics",
             {cli, "memory", "topics"},
             "SELECT path FROM memory_records WHERE" + live + " ORDER BY path;"},
            {"memory index",
             {cli, "memory", "index"},
             "SELECT path, tags_b64, is_compacted FROM memory_records WHERE" + live + " ORDER BY path;"},
            {"memory search (tag filter)",
             {cli, "memory", "search", "--tags", "t3"},
             "SELECT id, path, tags_b64, status, updated_at, content_b64 FROM memory_records WHERE" + live +
                 " AND tags_b64 = 'WyJ0MyIsIm1lbW9yeSJd' ORDER BY updated_at DESC, path;"},
            {"memory read <path>",
             {cli, "memory", "read", "area1/topic1/fact1"},
             "SELECT * FROM memory_records WHERE path = 'area1/topic1/fact1';"},
            {"memory help", {cli, "memory", "help"}, "SELECT 1;"},
            // The import holds what it checks (every identifier and active path) where sqlite3 streams;
            // its time is what is bounded, closely.
            {"memory import <same records>",
             {cli, "memory", "import", bundle.string()},
             ".read " + replacing.string(),
             "/dev/null",
             1.2,
             false},
        };
        std::vector<std::vector<Sample>> callSamples(commands.size()), referenceSamples(commands.size());
        for (int round = 0; round < runs; ++round) {
            for (std::size_t i = 0; i < commands.size(); ++i) {
                callSamples[i].push_back(run(commands[i].program, project, "/dev/null"));
                referenceSamples[i].push_back(
                    run({"sqlite3", database, commands[i].reference}, project, commands[i].output));
            }
        }
        for (std::size_t i = 0; i < commands.size(); ++i) {
            std::vector<double> callTimes, referenceTimes, callPeaks, referencePeaks;
            for (const Sample& sample : callSamples[i]) {
                callTimes.push_back(sample.milliseconds);
                callPeaks.push_back(double(sample.peakKilobytes) / 1024.0);
            }
            for (const Sample& sample : referenceSamples[i]) {
                referenceTimes.push_back(sample.milliseconds);
                referencePeaks.push_back(double(sample.peakKilobytes) / 1024.0);
            }
            const double call = median(callTimes), reference = median(referenceTimes);
            const double callPeak = median(callPeaks), referencePeak = median(referencePeaks);
            const bool within = call <= commands[i].timeBound * reference &&
                                (!commands[i].memoryBound || callPeak <= 2 * referencePeak + 8);
            allWithin = allWithin && (size < 10000 || within);
            std::printf("%-8d %-34s %10.1f %10.1f %7.2f %10.1f %10.1f  %s\n", size, commands[i].label.c_str(),
                        call, reference, call / reference, callPeak, referencePeak, within ? "yes" : "NO");
            std::fflush(stdout);
        }
    }
    fs::remove_all(scratch);
    std::printf("%s\n", allWithin ? "every call within bounds at 10,000 records and more"
                                  : "some call out of bounds at 10,000 records or more");
    return 0;
}
