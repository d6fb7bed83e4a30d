/*
 * Exercises an external sort that takes key and payload pairs through add and hands them to a
 * reader callback in key order through drain. The tests choose memory limits that are either far
 * above or far below the data, and compare what the reader sees with a known order. They also
 * cover errors from the reader and from the folder, and the byte keys that let numbers be ordered
 * as plain strings.
 */
#include "MemoryCore/SpillSort.h"

#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <random>

namespace spill = corvane::memorycore;

namespace {

// appendSortKey adds to what the string already holds, so starting from an empty one gives a key
// of this number alone.
std::string keyOf(std::uint64_t number) {
    std::string key;
    spill::appendSortKey(key, number);
    return key;
}

// Entries come back in key order whether they stayed in memory or went through runs on disk, a payload
// larger than the runs are read by included, and the runs leave no file behind.
TEST(SpillSort, GivesEveryEntryBackInKeyOrder) {
    QTemporaryDir folder;
    // The payloads come to roughly 236 KB, far below the first limit of 1 GiB and far above the
    // second of 100 bytes. Both rounds share the folder, so the first must leave it empty for the
    // second.
    for (const std::size_t limit : {std::size_t(1) << 30, std::size_t(100)}) {
        SCOPED_TRACE(limit);
        spill::SpillSort sort(folder.path().toStdString(), limit);
        // The fixed seed gives the same keys on every run. The map keeps one entry per key, so a
        // repeated draw would leave it short of what the sort holds.
        std::mt19937 random(7);
        std::map<std::string, std::string> expected;
        for (int i = 0; i < 2000; ++i) {
            const std::string key = keyOf(random());
            // Lengths run from 0 to 36, so empty payloads are covered too.
            const std::string payload =
                i == 1000 ? std::string(200'000, 'p') : std::string(i % 37, char('a' + i % 26));
            expected.emplace(key, payload);
            ASSERT_TRUE(sort.add(key, payload).has_value());
        }
        ASSERT_TRUE(sort.add("", "first").has_value());
        expected.emplace("", "first");
        auto next = expected.begin();
        const auto drained =
            sort.drain([&](std::string_view key, std::string_view payload) -> spill::Result<void> {
                EXPECT_NE(next, expected.end());
                // EXPECT_NE does not stop the callback, so this return keeps a surplus entry from
                // dereferencing the end iterator. An ASSERT would not compile in a lambda that
                // returns a value.
                if (next == expected.end())
                    return spill::failedWith(spill::MemoryError::Code::invalidStorage);
                EXPECT_EQ(key, next->first);
                EXPECT_EQ(payload, next->second);
                ++next;
                return {};
            });
        EXPECT_TRUE(drained.has_value());
        EXPECT_EQ(next, expected.end());
        EXPECT_TRUE(sort.empty());
        // The sort is still in scope, so the folder must be empty after the drain without waiting
        // for the destructor.
        EXPECT_TRUE(std::filesystem::is_empty(folder.path().toStdString()));
    }
}

TEST(SpillSort, StopsAtTheFirstFailureOfTheReader) {
    QTemporaryDir folder;
    spill::SpillSort sort(folder.path().toStdString(), 64);
    // Keys go in from 99 down to 0, so insertion order cannot pass for sorted order.
    for (std::uint64_t i = 0; i < 100; ++i)
        ASSERT_TRUE(sort.add(keyOf(99 - i), "payload").has_value());
    int seen = 0;
    const auto drained = sort.drain([&](std::string_view key, std::string_view) -> spill::Result<void> {
        EXPECT_EQ(key, keyOf(std::uint64_t(seen)));
        // Keys 0 to 9 are seen and the tenth call fails. A count still at 10 afterwards shows that
        // the reader was not called again.
        if (++seen == 10)
            return spill::failedWith(spill::MemoryError::Code::fileSystem, "full");
        return {};
    });
    EXPECT_EQ(drained, spill::failedWith(spill::MemoryError::Code::fileSystem, "full"));
    EXPECT_EQ(seen, 10);

    spill::SpillSort unwritable("/nonexistent-folder", 16);
    // The first add succeeds although the folder does not exist. The 32-byte payload of the second
    // exceeds the limit of 16, and that add reports the file system error.
    ASSERT_TRUE(unwritable.add(keyOf(1), "x").has_value());
    const auto refused = unwritable.add(keyOf(2), std::string(32, 'y'));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, spill::MemoryError::Code::fileSystem);
}

TEST(SpillSort, SignedKeysSortAsNumbersEitherWay) {
    // Must stay in ascending order, since the loop compares neighbours. The step from -5 to 0
    // crosses the sign, where raw two's complement bytes would put the negative number last.
    const std::vector<std::int64_t> values{std::numeric_limits<std::int64_t>::min(), -5, 0, 3,
                                           std::numeric_limits<std::int64_t>::max()};
    for (std::size_t i = 1; i < values.size(); ++i) {
        std::string lower, higher, lowerDescending, higherDescending;
        spill::appendSortKey(lower, values[i - 1], false);
        spill::appendSortKey(higher, values[i], false);
        spill::appendSortKey(lowerDescending, values[i - 1], true);
        spill::appendSortKey(higherDescending, values[i], true);
        EXPECT_LT(lower, higher);
        EXPECT_GT(lowerDescending, higherDescending);
    }
}

} // namespace
