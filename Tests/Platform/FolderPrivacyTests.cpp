#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/FolderPrivacy.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using corvane::test::IsolatedTest;

namespace {

// A second user of the machine, with no entry in the user database: only root can act as them.
constexpr uid_t secondUser = 4242;

bool modeOf(const QString& path, int mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

bool giveAway(const QString& path) {
    return ::chown(QFile::encodeName(path).constData(), secondUser, secondUser) == 0;
}

// Whether the second user, in the group of `path`'s folder, could rename `path` away (and so put their
// own in its place). Put back at once when they could.
bool secondUserCanRename(const QString& path) {
    // Named from inside its folder: the test's own folders above it are closed to the second user, as
    // they would not be on a machine where the layout matters.
    const QByteArray parent = QFile::encodeName(QFileInfo(path).absolutePath());
    const QByteArray from = QFile::encodeName(QFileInfo(path).fileName());
    const QByteArray to = from + ".taken";
    struct stat folder {};
    if (::stat(parent.constData(), &folder) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        const gid_t group = folder.st_gid;
        if (::chdir(parent.constData()) != 0 || ::setgroups(1, &group) != 0 || ::setgid(secondUser) != 0 ||
            ::setuid(secondUser) != 0)
            ::_exit(2);
        ::_exit(::rename(from.constData(), to.constData()) == 0 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return false;
    if (WEXITSTATUS(status) != 0)
        return false;
    ::rename((parent + '/' + to).constData(), (parent + '/' + from).constData());
    return true;
}

struct PrivacyLayout {
    const char* name;
    // Lays the folders out; false when it cannot be laid out.
    std::function<bool(test::IsolatedEnvironment&)> make;
    // What the second user would rename to take the files over; empty where nothing is open to them.
    std::function<QString(test::IsolatedEnvironment&)> opening;
    // The start of the refusal's reason, or empty where a private folder is found.
    const char* refusal;
    bool needsRoot = false;
};

QString cacheFolder(test::IsolatedEnvironment& env) {
    return env.home() + "/.cache";
}

bool withoutRuntime(test::IsolatedEnvironment& env) {
    env.unsetVariable("XDG_RUNTIME_DIR");
    return QDir().mkpath(cacheFolder(env));
}

bool othersStickyCache(test::IsolatedEnvironment& env, const QString& path) {
    env.unsetVariable("XDG_RUNTIME_DIR");
    return QDir().mkpath(path) && modeOf(path, 01777) && giveAway(path);
}

const PrivacyLayout privacyLayouts[] = {
    {"PrivateRuntimeFolder", [](auto&) { return true; }, [](auto&) { return QString(); }, ""},
    {"PrivateCacheFolder", withoutRuntime, [](auto&) { return QString(); }, ""},
    {"HomeAnyoneMayWrite", [](auto& env) { return withoutRuntime(env) && modeOf(env.home(), 0777); },
     [](auto& env) { return cacheFolder(env); }, "is writable by other users"},
    {"HomeItsGroupMayWrite", [](auto& env) { return withoutRuntime(env) && modeOf(env.home(), 0775); },
     [](auto& env) { return cacheFolder(env); }, "is writable by other users"},
    {"CacheItsGroupMayWrite", [](auto& env) { return withoutRuntime(env) && modeOf(cacheFolder(env), 0770); },
     [](auto& env) { return cacheFolder(env) + "/Corvane"; }, "is writable by other users"},
    {"CacheItsGroupMayWriteButNotList",
     [](auto& env) { return withoutRuntime(env) && modeOf(cacheFolder(env), 0730); },
     [](auto& env) { return cacheFolder(env) + "/Corvane"; }, "is writable by other users"},
    {"CacheHomeUnderAFolderAnyoneMayWrite",
     [](auto& env) {
         env.unsetVariable("XDG_RUNTIME_DIR");
         env.setVariable("XDG_CACHE_HOME", QFile::encodeName(env.root() + "/open/cache"));
         return QDir().mkpath(env.root() + "/open/cache") && modeOf(env.root() + "/open", 0777);
     },
     [](auto& env) { return env.root() + "/open/cache"; }, "is writable by other users"},
    {"PrivateRuntimeFolderUnderOneAnyoneMayWrite",
     [](auto& env) {
         env.setVariable("XDG_RUNTIME_DIR", QFile::encodeName(env.root() + "/open/run"));
         return QDir().mkpath(env.root() + "/open/run") && modeOf(env.root() + "/open/run", 0700) &&
                modeOf(env.root() + "/open", 0777);
     },
     // Passed over for the cache folder, which nobody else may rename.
     [](auto&) { return QString(); }, ""},
    {"CacheAnotherUsersStickyFolder", [](auto& env) { return othersStickyCache(env, cacheFolder(env)); },
     [](auto& env) { return cacheFolder(env) + "/Corvane"; }, "belongs to another user", true},
    {"CacheALinkToAnotherUsersStickyFolder",
     [](auto& env) {
         return othersStickyCache(env, env.root() + "/theirs") &&
                QFile::link(env.root() + "/theirs", cacheFolder(env));
     },
     [](auto& env) { return env.root() + "/theirs/Corvane"; }, "belongs to another user", true},
    {"CacheALinkToAPrivateFolder",
     [](auto& env) {
         env.unsetVariable("XDG_RUNTIME_DIR");
         return QDir().mkpath(env.root() + "/mine") && QFile::link(env.root() + "/mine", cacheFolder(env));
     },
     [](auto&) { return QString(); }, ""},
    {"CacheALinkIntoAFolderAnyoneMayWrite",
     [](auto& env) {
         env.unsetVariable("XDG_RUNTIME_DIR");
         return QDir().mkpath(env.root() + "/open/mine") && modeOf(env.root() + "/open", 0777) &&
                QFile::link(env.root() + "/open/mine", cacheFolder(env));
     },
     [](auto& env) { return env.root() + "/open/mine"; }, "is writable by other users"},
    // A sticky folder lets nobody else rename what is the user's own in it...
    {"CacheTheUsersOwnInAStickyHome",
     [](auto& env) { return withoutRuntime(env) && modeOf(env.home(), 01777); },
     [](auto&) { return QString(); }, ""},
    // ...but what another user owns in it is theirs to swap.
    {"CacheAnotherUsersInAStickyHome",
     [](auto& env) { return withoutRuntime(env) && modeOf(env.home(), 01777) && giveAway(cacheFolder(env)); },
     [](auto& env) { return cacheFolder(env); }, "is writable by other users", true},
};

class PrivacyLayoutTest : public IsolatedTest, public ::testing::WithParamInterface<PrivacyLayout> {};

// Every layout where another user could rename something on the way to the private folder is refused with
// its reason, or passed over for one they cannot; as the second user, they can rename what the layout
// opens to them and nothing on the way to the folder the program takes.
TEST_P(PrivacyLayoutTest, AFolderIsPrivateOnlyWhenNothingAboveItIsOpenToOthers) {
    const PrivacyLayout& the = GetParam();
    if (the.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    ASSERT_TRUE(the.make(env));
    const auto folder = privateTemporaryDirectory("helpers");
    if (*the.refusal) {
        ASSERT_FALSE(folder) << folder->toStdString();
        EXPECT_TRUE(folder.error().contains(QLatin1String(the.refusal))) << folder.error().toStdString();
    } else {
        ASSERT_TRUE(folder) << folder.error().toStdString();
        EXPECT_EQ(test::unixMode(*folder), 0700);
        EXPECT_EQ(folderPrivacyRefusal(*folder), std::nullopt);
    }
    if (::geteuid() != 0) {
        std::cout << "[ SKIPPED  ] the second user's renames: only root can act as another user\n";
        return;
    }
    if (const QString opening = the.opening(env); !opening.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(opening));
        EXPECT_TRUE(secondUserCanRename(opening)) << "the layout is open to the second user";
    }
    if (folder) {
        for (QString path = *folder; path != env.root(); path = QFileInfo(path).absolutePath())
            EXPECT_FALSE(secondUserCanRename(path)) << path.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PrivacyLayoutTest, ::testing::ValuesIn(privacyLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// A private folder that exists already, wider than the owner alone, is narrowed: the runtime's and the
// cache's alike.
TEST_F(IsolatedTest, AWiderPrivateFolderThatExistsIsNarrowed) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    ASSERT_TRUE(QDir().mkpath(runtime + "/Corvane/helpers"));
    ASSERT_TRUE(modeOf(runtime + "/Corvane", 0755) && modeOf(runtime + "/Corvane/helpers", 0750));
    ASSERT_TRUE(privateTemporaryDirectory("helpers"));
    EXPECT_EQ(test::unixMode(runtime + "/Corvane"), 0700);
    EXPECT_EQ(test::unixMode(runtime + "/Corvane/helpers"), 0700);

    env.unsetVariable("XDG_RUNTIME_DIR");
    const QString cache = env.home() + "/.cache/Corvane";
    ASSERT_TRUE(QDir().mkpath(cache + "/tmp"));
    ASSERT_TRUE(modeOf(cache, 0711) && modeOf(cache + "/tmp", 0755));
    const auto folder = privateTemporaryDirectory();
    ASSERT_TRUE(folder) << folder.error().toStdString();
    EXPECT_EQ(*folder, cache + "/tmp");
    EXPECT_EQ(test::unixMode(cache), 0700);
    EXPECT_EQ(test::unixMode(cache + "/tmp"), 0700);
}

// The check the file deliveries and the hook's folders rely on answers by the same rule.
TEST_F(IsolatedTest, AnOwnFolderBelowOneAnyoneMayWriteIsNotTrusted) {
    const QString open = env.root() + "/open";
    ASSERT_TRUE(QDir().mkpath(open + "/mine"));
    ASSERT_TRUE(modeOf(open + "/mine", 0700));
    EXPECT_TRUE(checkOwnFolder(open + "/mine"));
    ASSERT_TRUE(modeOf(open, 0777));
    const auto refused = checkOwnFolder(open + "/mine");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), open + " is writable by other users");
    ASSERT_TRUE(modeOf(open, 01777));
    EXPECT_TRUE(checkOwnFolder(open + "/mine")) << "a sticky folder keeps others off the user's own entry";
}

} // namespace
