/*
 * Feeds gzipped tar archives to unpackTarGz and looks at the folder it leaves and the failure it
 * reports. One archive comes from the real tar tool; the others are built member by member, so
 * that they can hold names, links and kinds a normal release would not. A failure carries a reason
 * and a detail, and refusedMember tells a rejected member from trouble with the stream as a whole.
 * Each test works below its own environment root, with the output folder one level down, so an
 * escaping member would land where the test can see it.
 */
#include "Support/TestEnvironment.h"
#include "Update/ArchiveUnpacker.h"
#include "UpdateFixtures.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

class ArchiveUnpackerTest : public IsolatedTest {
protected:
    // Packs the members, unpacks them into a fresh "out" folder and returns that folder whether or
    // not the unpacking succeeded. A caller learns of a failure through the pointer, which is set
    // to nullopt on success; without the pointer the result is dropped.
    QString unpack(const QList<TarMember>& members, std::optional<ArchiveUnpackFailure>* failure = nullptr) {
        const QString archive = root() + QStringLiteral("/a.tar.gz");
        writeFile(archive, gzipped(tarBytes(members), root() + QStringLiteral("/scratch.gz")));
        const QString into = root() + QStringLiteral("/out");
        // The table test calls this once per case, and links or files left by one case would
        // change how the next one resolves.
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
    // The path is 8 + 120 = 128 characters and its last part alone is over the 100 bytes of a tar
    // name field. Splitting at a slash cannot make it fit, so the tool has to write the name in an
    // extension the unpacker must understand.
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
    // The link is stored as "../bin/Corvane", and Qt resolves it against the link's own folder, so
    // the expected target is an absolute path inside the new folder, not in the tree it was packed
    // from.
    EXPECT_EQ(QFileInfo(into + QStringLiteral("/share/link")).symLinkTarget(),
              into + QStringLiteral("/bin/Corvane"));
}

TEST_F(ArchiveUnpackerTest, RefusesMembersThatLeaveTheFolderAndSaysWhatTheOthersAre) {
    using Reason = ArchiveUnpackFailure::Reason;
    struct Case {
        const char* name;
        // A member is a name, a tar type, its bytes, a link target and a mode. Type '0' is a file,
        // '1' a hard link, '2' a symbolic link, '3' and '4' are devices and '6' is a pipe.
        QList<TarMember> members;
        QByteArray refused;
        Reason reason;
    };
    // Links have to be judged by where they really lead. In the chain case a/up is the output
    // folder itself, a/b/up leads to a/up and so to the same place, and "up/../x" therefore names
    // x beside the output folder, though its text seems to stay in a/b. A link that runs into
    // itself has no end and counts as outside.
    const QList<Case> cases{
        {"absolute name", {{"/etc/evil", '0', "x"}}, "/etc/evil", Reason::outsideFolder},
        {"climbing name", {{"bin/../../evil", '0', "x"}}, "bin/../../evil", Reason::outsideFolder},
        {"link out", {{"bin/out", '2', {}, "../../outside"}}, "bin/out", Reason::outsideFolder},
        {"absolute link", {{"bin/out", '2', {}, "/etc"}}, "bin/out", Reason::outsideFolder},
        {"write through an inner link",
         {{"self", '2', {}, "."}, {"self/evil", '0', "x"}},
         "self/evil",
         Reason::outsideFolder},
        // A link to a folder carries a later ".." one level further than its text says, whichever of
        // the two links comes first.
        {"link out through a link to the folder",
         {{"s", '2', {}, "."}, {"share/escape", '2', {}, "../s/../outside-target"}},
         "share/escape",
         Reason::outsideFolder},
        {"link out through a link made after it",
         {{"share/escape", '2', {}, "../s/../outside-target"}, {"s", '2', {}, "."}},
         "share/escape",
         Reason::outsideFolder},
        {"link out through a chain of links",
         {{"a/up", '2', {}, ".."}, {"a/b/up", '2', {}, "../up"}, {"a/b/escape", '2', {}, "up/../x"}},
         "a/b/escape",
         Reason::outsideFolder},
        {"link loop", {{"loop", '2', {}, "loop/x"}}, "loop", Reason::outsideFolder},
        {"hard link out", {{"bin/hard", '1', {}, "../etc/passwd"}}, "bin/hard", Reason::outsideFolder},
        {"hard link to nothing", {{"bin/hard", '1', {}, "bin/missing"}}, "bin/hard", Reason::hardLinkTarget},
        {"character device", {{"dev/null2", '3'}}, "dev/null2", Reason::device},
        {"block device", {{"dev/sda9", '4'}}, "dev/sda9", Reason::device},
        {"pipe", {{"fifo", '6'}}, "fifo", Reason::fifo},
        {"unknown kind", {{"volume", 'V'}}, "volume", Reason::unsupportedKind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ArchiveUnpackFailure> failure;
        unpack(c.members, &failure);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->reason, c.reason) << failure->detail.toStdString();
        EXPECT_TRUE(failure->refusedMember());
        // The detail is the name just as the archive spells it, not a cleaned path. For a pair of
        // links it names the one that escapes, in either order.
        EXPECT_EQ(failure->detail, QString::fromLatin1(c.refused));
        // From the output folder "bin/../../evil" comes out right here, beside it.
        EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/evil")));
        EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/outside")));
    }
}

TEST_F(ArchiveUnpackerTest, StopsAStreamPastItsBound) {
    const QList<TarMember> members{{"bin/Corvane", '0', QByteArray(64 * 1024, 'x')}};
    const QString archive = root() + QStringLiteral("/big.tar.gz");
    writeFile(archive, gzipped(tarBytes(members), root() + QStringLiteral("/scratch.gz")));
    // The first bound, 40960 bytes, ends in the middle of the 65536-byte member. The second,
    // 66048, has room for the 512-byte header and the whole member but not for the closing block,
    // so the end of the archive counts towards the bound as well.
    for (const qint64 bound : {qint64(40 * 1024), qint64(64 * 1024 + 512)}) {
        SCOPED_TRACE(bound);
        const QString into = root() + QStringLiteral("/out");
        QDir(into).removeRecursively();
        QDir().mkpath(into);
        const auto result = unpackTarGz(archive, into, ArchiveUnpackLimits{bound});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().reason, ArchiveUnpackFailure::Reason::tooLarge);
        EXPECT_FALSE(result.error().refusedMember());
        // A partly written file may remain after the failure, but it must not have grown past the
        // bound.
        EXPECT_LE(QFileInfo(into + QStringLiteral("/bin/Corvane")).size(), bound);
    }
    // A bound of exactly what the unpacking reads: the header, the member and the closing block.
    const QString into = root() + QStringLiteral("/whole");
    QDir().mkpath(into);
    EXPECT_TRUE(unpackTarGz(archive, into, ArchiveUnpackLimits{512 + 64 * 1024 + 512}));
}

TEST_F(ArchiveUnpackerTest, KeepsLinksInsideAndDropsSetIdBits) {
    std::optional<ArchiveUnpackFailure> failure;
    // Mode 06777 becomes 0755: the set-id bits go, and so does write access for group and others.
    // The last link passes through "s", which is the output folder itself, goes into bin, back up
    // and into bin again, so it never leaves; a ".." or a link to a folder is no reason for
    // refusal by itself.
    const QString into = unpack({{"bin/tool", '0', "tool", {}, 06777},
                                 {"lib/corvane/tool", '2', {}, "../../bin/tool"},
                                 {"bin/same", '1', {}, "bin/tool"},
                                 {"s", '2', {}, "."},
                                 {"lib/through", '2', {}, "../s/bin/../bin/tool"}},
                                &failure);
    ASSERT_FALSE(failure) << failure->detail.toStdString();
    EXPECT_EQ(unixMode(into + QStringLiteral("/bin/tool")), 0755);
    EXPECT_EQ(readFile(into + QStringLiteral("/lib/corvane/tool")), "tool");
    EXPECT_EQ(readFile(into + QStringLiteral("/bin/same")), "tool");
    EXPECT_EQ(readFile(into + QStringLiteral("/lib/through")), "tool");
}

TEST_F(ArchiveUnpackerTest, ADamagedOrTruncatedArchiveFailsWithoutBlamingAMember) {
    const QByteArray whole = tarBytes({{"bin/Corvane", '0', QByteArray(4000, 'x')}});
    QByteArray damaged = whole;
    // Byte 10 is the final "e" of "bin/Corvane", so the header still looks like a header but no
    // longer adds up to its stored checksum.
    damaged[10] = 'Z'; // breaks the header checksum
    // The first 1000 bytes hold the 512-byte header and 488 of the 4000 bytes it promises. The
    // damage is done before compression, so the gzip layer is intact in all three cases and it is
    // the tar reading that has to fail.
    for (const QByteArray& bytes : {whole.left(1000), damaged, QByteArray("not a tar at all")}) {
        const QString archive = root() + QStringLiteral("/bad.tar.gz");
        writeFile(archive, gzipped(bytes, root() + QStringLiteral("/scratch.gz")));
        const QString into = root() + QStringLiteral("/bad");
        QDir().mkpath(into);
        const auto result = unpackTarGz(archive, into);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().reason, ArchiveUnpackFailure::Reason::unreadable);
    }
}

} // namespace
} // namespace corvane::test
