// The fixture every test stands on leaves nothing behind, whatever the test made in its folder.

#include "Support/TestEnvironment.h"

#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {
namespace {

// Names that are not UTF-8 come back from Qt's listings as other names, which nothing can remove; a
// folder without permissions cannot be listed at all.
TEST(IsolatedEnvironmentTest, ItsFolderGoesWithNamesThatAreNotUTF8AndFoldersLeftClosed) {
    QByteArray root;
    {
        IsolatedEnvironment env;
        root = QFile::encodeName(env.root());
        for (const QByteArray& folder : {root + "/\xff", root + "/\xff/\xfe", root + "/closed"})
            ASSERT_EQ(::mkdir(folder.constData(), 0700), 0) << folder.constData();
        for (const QByteArray& file : {root + "/\xff/\xfe/x\x80", root + "/closed/y"}) {
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(fd, 0) << file.constData();
            ::close(fd);
        }
        ASSERT_EQ(::chmod((root + "/closed").constData(), 0), 0);
    }
    struct stat info {};
    EXPECT_NE(::lstat(root.constData(), &info), 0) << root.constData() << " is left behind";
}

} // namespace
} // namespace corvane::test
