#include "Support/TestEnvironment.h"
#include "Update/ArchiveUnpacker.h"
#include "UpdateFixtures.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

class ArchiveUnpackerTest : public IsolatedTest {
protected:
    QString unpack(const QList<TarMember>& members, std::optional<ArchiveUnpackFailure>* failure = nullptr) {
        const QString archive = root() + QStringLiteral("/a.tar.gz");
        writeFile(archive, gzipped(tarBytes(members), root() + QStringLiteral("/scratch.gz")));
        const QString into = root() + QStringLiteral("/out");
        QDir(into).removeRecursively();
        QDir().mkpath(into);
        const auto result = unpackTarGz(archive, into);
        if (failure)
            *failure = result ? std::nullopt : std::optional(result.error());
        return into;
    }

    QString root() const { return env.root(); }
};

TEST_F(ArchiveUnpackerTest, UnpacksWhatTheTarToolWrites) {
    const QString tree = root() + QStringLiteral("/tree");
    writeFile(tree + QStringLiteral("/bin/Corvane"), "program", executable);
    writeFile(tree + QStringLiteral("/share/a/") + QString(120, QLatin1Char('n')), "long name");
    QFile::link(QStringLiteral("../bin/Corvane"), tree + QStringLiteral("/share/link"));
    const QString archive = root() + QStringLiteral("/release.tar.gz");
    archiveOf(tree, archive);

    const QString into = root() + QStringLiteral("/out");
    QDir().mkpath(into);
    ASSERT_TRUE(unpackTarGz(archive, into));
    EXPECT_EQ(readFile(into + QStringLiteral("/bin/Corvane")), "program");
    EXPECT_TRUE(QFileInfo(into + QStringLiteral("/bin/Corvane")).isExecutable());
    EXPECT_EQ(readFile(into + QStringLiteral("/share/a/") + QString(120, QLatin1Char('n'))), "long name");
    EXPECT_EQ(QFileInfo(into + QStringLiteral("/share/link")).symLinkTarget(),
              into + QStringLiteral("/bin/Corvane"));
}

TEST_F(ArchiveUnpackerTest, RefusesMembersThatLeaveTheFolderOrAreDevices) {
    struct Case {
        const char* name;
        QList<TarMember> members;
        QByteArray refused;
    };
    const QList<Case> cases{
        {"absolute name", {{"/etc/evil", '0', "x"}}, "/etc/evil"},
        {"climbing name", {{"bin/../../evil", '0', "x"}}, "bin/../../evil"},
        {"link out", {{"bin/out", '2', {}, "../../outside"}}, "bin/out"},
        {"absolute link", {{"bin/out", '2', {}, "/etc"}}, "bin/out"},
        {"write through an inner link", {{"self", '2', {}, "."}, {"self/evil", '0', "x"}}, "self/evil"},
        {"hard link out", {{"bin/hard", '1', {}, "../etc/passwd"}}, "bin/hard"},
        {"character device", {{"dev/tty", '3'}}, "dev/tty"},
        {"pipe", {{"fifo", '6'}}, "fifo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ArchiveUnpackFailure> failure;
        unpack(c.members, &failure);
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->unsafeMember);
        EXPECT_EQ(failure->detail, QString::fromLatin1(c.refused));
        EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/evil")));
        EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/outside")));
    }
}

TEST_F(ArchiveUnpackerTest, KeepsLinksInsideAndDropsSetIdBits) {
    std::optional<ArchiveUnpackFailure> failure;
    const QString into = unpack({{"bin/tool", '0', "tool", {}, 06777},
                                 {"lib/corvane/tool", '2', {}, "../../bin/tool"},
                                 {"bin/same", '1', {}, "bin/tool"}},
                                &failure);
    ASSERT_FALSE(failure) << failure->detail.toStdString();
    EXPECT_EQ(unixMode(into + QStringLiteral("/bin/tool")), 0755);
    EXPECT_EQ(readFile(into + QStringLiteral("/lib/corvane/tool")), "tool");
    EXPECT_EQ(readFile(into + QStringLiteral("/bin/same")), "tool");
}

TEST_F(ArchiveUnpackerTest, ADamagedOrTruncatedArchiveFailsWithoutBlamingAMember) {
    const QByteArray whole = tarBytes({{"bin/Corvane", '0', QByteArray(4000, 'x')}});
    QByteArray damaged = whole;
    damaged[10] = 'Z'; // breaks the header checksum
    for (const QByteArray& bytes : {whole.left(1000), damaged, QByteArray("not a tar at all")}) {
        const QString archive = root() + QStringLiteral("/bad.tar.gz");
        writeFile(archive, gzipped(bytes, root() + QStringLiteral("/scratch.gz")));
        const QString into = root() + QStringLiteral("/bad");
        QDir().mkpath(into);
        const auto result = unpackTarGz(archive, into);
        ASSERT_FALSE(result);
        EXPECT_FALSE(result.error().unsafeMember);
    }
}

} // namespace
} // namespace corvane::test
