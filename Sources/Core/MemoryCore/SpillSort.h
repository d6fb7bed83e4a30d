#pragma once

#include "MemoryCore/MemoryError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::memorycore {

// Sorts entries (a key and a payload) in a fixed amount of memory: once the entries held pass the limit
// they are sorted and written to an unnamed file as one run, and the runs are merged when the entries
// are read back. A listing of a large memory that must come out in another order than the table's is
// then never held whole.
class SpillSort {
public:
    // Runs go to unnamed files in `folder`.
    SpillSort(std::string folder, std::size_t memoryLimit);
    SpillSort(const SpillSort&) = delete;
    SpillSort& operator=(const SpillSort&) = delete;
    ~SpillSort();

    Result<void> add(std::string_view key, std::string_view payload);
    // Every entry in ascending byte order of its keys (equal keys in no particular order); stops at the
    // first failure of `visit` and returns it. The sort is empty afterwards.
    using Visit = std::function<Result<void>(std::string_view key, std::string_view payload)>;
    Result<void> drain(const Visit& visit);
    bool empty() const { return m_entries.empty() && m_runs.empty(); }

private:
    struct Entry {
        std::size_t offset = 0;
        std::uint32_t keyLength = 0;
        std::uint32_t payloadLength = 0;
    };
    struct Run {
        int file = -1;
        std::uint64_t size = 0;
    };
    class RunReader;

    void sortEntries();
    std::string_view keyOf(const Entry& entry) const;
    std::string_view payloadOf(const Entry& entry) const;
    Result<void> spill();
    void clear();

    std::string m_folder;
    std::size_t m_memoryLimit;
    std::string m_arena;
    std::vector<Entry> m_entries;
    std::vector<Run> m_runs;
};

// Keys for SpillSort: fixed-width numbers whose bytes sort as the numbers do.
void appendSortKey(std::string& key, std::uint64_t value);
// A signed number (a time in milliseconds): `descending` puts the greatest first.
void appendSortKey(std::string& key, std::int64_t value, bool descending);

// A file no other process can open: no name in the folder (or a name removed at once where the file
// system cannot make unnamed files), readable by the user alone. -1 with errno set when it fails.
int openUnnamedFile(const std::string& folder);

} // namespace corvane::memorycore
