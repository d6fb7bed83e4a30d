/*
 * Runs `writeAll` and `readAll` against real descriptors and checks the result, the bytes and the
 * `errno` left behind. Devices, a wrong open mode and a folder provoke the failures, while a pipe
 * and a temporary file carry the data that must arrive whole.
 */
#include "Platform/FileDescriptorIO.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace corvane;

namespace {

// More than a pipe holds: the writer blocks until the reader has taken the first part.
QByteArray largerThanAPipe() {
    QByteArray bytes(1 << 20, Qt::Uninitialized);
    // The pattern repeats every 26 bytes, which does not divide a power of two. A second block of
    // 65536 bytes starts with 'q', not 'a', so swapped blocks are noticed.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

// Each case writes `bytes` to the descriptor `open` gives and reads back what the other end received.
TEST(FileDescriptorIO, WritesEverythingOrSaysWhyNot) {
    const QByteArray large = largerThanAPipe();
    // The last case passes -1 as descriptor and still expects success with `errno` 0: with no
    // bytes to write, the descriptor must not be used.
    const struct {
        const char* name;
        QByteArray bytes;
        std::function<int()> open;
        bool written;
        int error;
    } cases[] = {
        {"a full disk", "a line\n", [] { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }, false, ENOSPC},
        {"a descriptor open for reading", "a line\n",
         [] { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }, false, EBADF},
        {"nothing to write", "", [] { return -1; }, true, 0},
    };
    for (const auto& c : cases) {
        const int fd = c.open();
        // Cleared after opening, so that the value checked below comes from `writeAll`.
        errno = 0;
        EXPECT_EQ(writeAll(fd, c.bytes), c.written) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
        if (fd >= 0)
            ::close(fd);
    }

    // Through a pipe, read at the other end as it comes.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    QByteArray received("before:");
    bool read = false;
    // The reader has to run before the write starts, or the write would fill the pipe and wait
    // forever.
    std::thread reader([&] {
        read = readAll(ends[0], received);
        ::close(ends[0]);
    });
    EXPECT_TRUE(writeAll(ends[1], large));
    ::close(ends[1]);
    // The writing end is closed first, since the reader sees the end only then. After the join its
    // results can be read here.
    reader.join();
    EXPECT_TRUE(read);
    // The 7 is the length of "before:", which `readAll` must keep in front.
    EXPECT_EQ(received.size(), large.size() + 7);
    EXPECT_TRUE(received == "before:" + large) << "the bytes came out of order or changed";
}

TEST(FileDescriptorIO, ReadsToTheEndAfterWhatWasThereOrKeepsItOnAnError) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string file = folder.filePath("file").toStdString();
    const int writing = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_TRUE(writeAll(writing, std::string_view("line one\nline two\n")));
    ::close(writing);

    // A folder can be opened but not read, which gives an error after a successful open. The text
    // already in the buffer must survive it.
    const struct {
        const char* name;
        std::string path;
        int flags;
        bool read;
        std::string expected;
    } cases[] = {
        {"a file", file, O_RDONLY, true, "kept|line one\nline two\n"},
        {"an empty file", "/dev/null", O_RDONLY, true, "kept|"},
        {"a folder", folder.path().toStdString(), O_RDONLY | O_DIRECTORY, false, "kept|"},
    };
    for (const auto& c : cases) {
        const int fd = ::open(c.path.c_str(), c.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0) << c.name;
        std::string into = "kept|";
        errno = 0;
        EXPECT_EQ(readAll(fd, into), c.read) << c.name;
        EXPECT_EQ(into, c.expected) << c.name;
        if (!c.read) {
            EXPECT_EQ(errno, EISDIR) << c.name;
        }
        ::close(fd);
    }
}

} // namespace
