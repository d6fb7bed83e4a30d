/*
 * Sorts entries by key within a memory limit, spilling sorted runs to nameless temporary files and
 * merging them on the way out. Keys and payloads lie back to back in one arena, and the entries
 * hold offsets into it, so sorting moves only the small entries. When the arena would pass its
 * limit, add calls spill, which writes the entries as a run of length-prefixed records and empties
 * the arena. Then drain merges the runs, each read through a RunReader, with whatever is still in
 * the arena, and closes the files.
 */
#include "MemoryCore/SpillSort.h"

#include "Platform/FileDescriptorIO.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <queue>
#include <stdlib.h>
#include <unistd.h>

namespace corvane::memorycore {

namespace {

// Two 32-bit lengths, the key's and then the payload's, stand before each entry in a run.
constexpr std::size_t headerBytes = 8;
constexpr std::size_t readChunk = 64 * 1024;

std::unexpected<MemoryError> fileFailure(int error) {
    return failedWith(MemoryError::Code::fileSystem,
                      std::string("A temporary file could not be used: ") + std::strerror(error));
}

// Lowest byte first, as readLength expects: 300 is written as the bytes 2C 01 00 00.
void appendLength(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint32_t readLength(const char* bytes) {
    std::uint32_t value = 0;
    // Starts from the highest byte. Without the cast to unsigned char, a byte of 80 hex or more
    // could be sign-extended and overwrite the bits already gathered.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

Result<void> writeWhole(int file, std::string_view bytes) {
    if (!writeAll(file, bytes))
        return fileFailure(errno);
    return {};
}

} // namespace

int openUnnamedFile(const std::string& folder) {
    const std::string where = folder.empty() ? std::string(".") : folder;
    const int file = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These three errors are the ones taken to mean that the folder or the kernel cannot make
    // unnamed files; any other, such as a missing folder or a full descriptor table, would only
    // recur and is returned at once.
    if (file >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return file;
    std::string name = where + "/.corvane-XXXXXX";
    // Replaces the six X in `name` itself, so the unlink below removes the file really made. The
    // open descriptor keeps the contents alive until it is closed.
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(name.c_str());
    return named;
}

void appendSortKey(std::string& key, std::uint64_t value) {
    // Highest byte first, because the keys are compared byte by byte from the front: 255 ends in
    // 00 FF and 256 in 01 00, so 255 sorts before 256.
    for (int shift = 56; shift >= 0; shift -= 8)
        key.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void appendSortKey(std::string& key, std::int64_t value, bool descending) {
    // Flipping the sign bit makes negative numbers sort below the others: -1 becomes 7F FF ... FF
    // and 0 becomes 80 00 ... 00. Inverting all bits afterwards reverses the order for
    // `descending`.
    const std::uint64_t ordered = static_cast<std::uint64_t>(value) ^ (std::uint64_t(1) << 63);
    appendSortKey(key, descending ? ~ordered : ordered);
}

// Reads one run back, entry by entry, through a small buffer.
class SpillSort::RunReader {
public:
    // Keeps a reference to the run, which must stay in place and keep its file open while the
    // reader is used.
    explicit RunReader(const Run& run) : m_run(run) {}

    // Moves to the next entry; false at the end of the run.
    Result<bool> next() {
        // Steps over the entry read last. From here on the old key and payload views may dangle,
        // since fill can shift or reallocate the buffer.
        m_start += m_length;
        m_length = 0;
        auto header = fill(headerBytes);
        if (!header || !*header)
            return header;
        const std::uint32_t keyLength = readLength(m_buffer.data() + m_start);
        const std::uint32_t payloadLength = readLength(m_buffer.data() + m_start + 4);
        const std::size_t length = headerBytes + std::size_t(keyLength) + payloadLength;
        auto body = fill(length);
        if (!body)
            return body;
        if (!*body)
            return failedWith(MemoryError::Code::fileSystem, "A temporary file ended early.");
        m_length = length;
        // The views are made only after the whole entry is in the buffer, as either call of fill
        // may move its bytes.
        m_key = std::string_view(m_buffer.data() + m_start + headerBytes, keyLength);
        m_payload = std::string_view(m_buffer.data() + m_start + headerBytes + keyLength, payloadLength);
        return true;
    }

    std::string_view key() const { return m_key; }
    std::string_view payload() const { return m_payload; }

private:
    // Makes `count` bytes from the current entry's start available; false when the run has fewer left.
    Result<bool> fill(std::size_t count) {
        if (m_buffer.size() - m_start >= count)
            return true;
        // Drops the entries already passed, so the buffer grows beyond about one chunk only for an
        // entry that needs it.
        m_buffer.erase(0, m_start);
        m_start = 0;
        while (m_buffer.size() < count) {
            if (m_position >= m_run.size)
                return m_buffer.size() >= count;
            // Reads at least a chunk, or more when a large entry needs it, but never beyond the
            // end of the run.
            const std::size_t want = std::size_t(std::min<std::uint64_t>(
                std::max(readChunk, count - m_buffer.size()), m_run.size - m_position));
            const std::size_t before = m_buffer.size();
            m_buffer.resize(before + want);
            // Reads at an explicit offset, because the file's own position still stands at the
            // end, where spill stopped writing.
            const ssize_t read = ::pread(m_run.file, m_buffer.data() + before, want, off_t(m_position));
            if (read < 0 && errno == EINTR) {
                m_buffer.resize(before);
                continue;
            }
            // A read of zero bytes before the recorded size is reached means that the file is
            // shorter than what was written, so it counts as an I/O error.
            if (read <= 0)
                return fileFailure(read < 0 ? errno : EIO);
            m_buffer.resize(before + std::size_t(read));
            m_position += std::uint64_t(read);
        }
        return true;
    }

    const Run& m_run;
    std::string m_buffer;
    std::size_t m_start = 0;
    std::size_t m_length = 0;
    std::uint64_t m_position = 0;
    std::string_view m_key;
    std::string_view m_payload;
};

SpillSort::SpillSort(std::string folder, std::size_t memoryLimit)
    : m_folder(std::move(folder)), m_memoryLimit(memoryLimit) {}

SpillSort::~SpillSort() {
    clear();
}

void SpillSort::clear() {
    for (const Run& run : m_runs)
        ::close(run.file);
    m_runs.clear();
    m_entries.clear();
    m_arena.clear();
}

std::string_view SpillSort::keyOf(const Entry& entry) const {
    return std::string_view(m_arena).substr(entry.offset, entry.keyLength);
}

std::string_view SpillSort::payloadOf(const Entry& entry) const {
    return std::string_view(m_arena).substr(entry.offset + entry.keyLength, entry.payloadLength);
}

void SpillSort::sortEntries() {
    std::sort(m_entries.begin(), m_entries.end(),
              [this](const Entry& a, const Entry& b) { return keyOf(a) < keyOf(b); });
}

Result<void> SpillSort::add(std::string_view key, std::string_view payload) {
    // The check comes before the entry is added: with a limit of 100 and 80 bytes held, 30 more
    // spill first, while 20 more still fit. An entry larger than the limit is accepted when
    // nothing is held, and spilled by the next add.
    if (!m_entries.empty() && m_arena.size() + key.size() + payload.size() > m_memoryLimit) {
        if (auto spilled = spill(); !spilled)
            return spilled;
    }
    // Takes the arena's size as the offset, so it must come before the appends.
    m_entries.push_back(Entry{m_arena.size(), std::uint32_t(key.size()), std::uint32_t(payload.size())});
    m_arena.append(key);
    m_arena.append(payload);
    return {};
}

Result<void> SpillSort::spill() {
    sortEntries();
    const int file = openUnnamedFile(m_folder);
    if (file < 0)
        return fileFailure(errno);
    // Recorded before anything is written, so that clear closes the descriptor even when a write
    // fails.
    m_runs.push_back(Run{file, 0});
    std::string out;
    out.reserve(readChunk * 4);
    for (const Entry& entry : m_entries) {
        appendLength(out, entry.keyLength);
        appendLength(out, entry.payloadLength);
        out.append(keyOf(entry));
        out.append(payloadOf(entry));
        if (out.size() >= readChunk * 4) {
            if (auto written = writeWhole(file, out); !written)
                return written;
            m_runs.back().size += out.size();
            out.clear();
        }
    }
    if (auto written = writeWhole(file, out); !written)
        return written;
    m_runs.back().size += out.size();
    m_entries.clear();
    m_arena.clear();
    return {};
}

Result<void> SpillSort::drain(const Visit& visit) {
    sortEntries();
    // The entries still held are one more sorted source beside the runs.
    std::vector<RunReader> readers;
    readers.reserve(m_runs.size());
    for (const Run& run : m_runs)
        readers.emplace_back(run);
    std::size_t held = 0;
    // Source numbers below readers.size() are runs; the one after them is the arena, at position
    // `held`.
    const auto keyAt = [&](std::size_t source) {
        return source < readers.size() ? readers[source].key() : keyOf(m_entries[held]);
    };
    // A priority queue puts its greatest element on top, so comparing with > brings out the
    // smallest key. With runs a, d and b and with c held, the visits go a, b, c, d.
    const auto later = [&](std::size_t a, std::size_t b) { return keyAt(a) > keyAt(b); };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> next(later);
    for (std::size_t i = 0; i < readers.size(); ++i) {
        auto moved = readers[i].next();
        if (!moved)
            return std::unexpected(moved.error());
        if (*moved)
            next.push(i);
    }
    const std::size_t heldSource = readers.size();
    if (!m_entries.empty())
        next.push(heldSource);
    Result<void> result;
    while (!next.empty() && result) {
        // A source leaves the queue before it moves on, because the comparison looks up its
        // current key and a change while queued would break the heap's order. It returns only if
        // it has another entry.
        const std::size_t source = next.top();
        next.pop();
        if (source == heldSource) {
            result = visit(keyOf(m_entries[held]), payloadOf(m_entries[held]));
            if (++held < m_entries.size())
                next.push(heldSource);
            continue;
        }
        // The views given to `visit` last only for that call, as the next step may overwrite the
        // buffer behind them.
        result = visit(readers[source].key(), readers[source].payload());
        if (!result)
            break;
        auto moved = readers[source].next();
        if (!moved)
            result = std::unexpected(moved.error());
        else if (*moved)
            next.push(source);
    }
    // The readers refer to elements of m_runs, so they go before clear empties it.
    readers.clear();
    clear();
    return result;
}

} // namespace corvane::memorycore
