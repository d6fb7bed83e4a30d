#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/FolderPrivacy.h"
#include "Support/AccountGroups.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using corvane::test::groupIsListed;
using corvane::test::IsolatedTest;
using corvane::test::privateGroup;
using corvane::test::sharedGroup;

namespace {

// A second user of the machine, with no entry in the user database: only root can act as them. A third
// owns what the second does not.
constexpr uid_t secondUser = 4242;
constexpr uid_t thirdUser = 4243;

bool modeOf(const QString& path, int mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

bool giveAway(const QString& path, uid_t user = secondUser) {
    return ::chown(QFile::encodeName(path).constData(), user, user) == 0;
}

bool groupOf(const QString& path, gid_t group) {
    return ::chown(QFile::encodeName(path).constData(), uid_t(-1), group) == 0;
}

// Acts as the second user, in the shared group as one of its other members, from inside `folder` when
// given, and answers what `act` gave; nothing when the child could not become them.
std::optional<QByteArray> asSecondUser(const std::function<QByteArray()>& act,
                                       const QByteArray& folder = {}) {
    int pipe[2];
    if (::pipe(pipe) != 0)
        return std::nullopt;
    const gid_t group = sharedGroup().value_or(secondUser);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if ((!folder.isEmpty() && ::chdir(folder.constData()) != 0) || ::setgroups(1, &group) != 0 ||
            ::setgid(secondUser) != 0 || ::setuid(secondUser) != 0)
            ::_exit(2);
        const QByteArray answer = act();
        const bool written = ::write(pipe[1], answer.constData(), size_t(answer.size())) == answer.size();
        ::_exit(written ? 0 : 1);
    }
    ::close(pipe[1]);
    QByteArray answer;
    char buffer[4096];
    for (ssize_t n; child > 0 && (n = ::read(pipe[0], buffer, sizeof(buffer))) != 0;)
        if (n > 0)
            answer.append(buffer, n);
        else if (errno != EINTR)
            break;
    ::close(pipe[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return answer;
}

// Whether the second user could rename `path` away (and so put their own in its place). Put back at once
// when they could.
bool secondUserCanRename(const QString& path) {
    // Named from inside its folder: the test's own folders above it are closed to the second user, as
    // they would not be on a machine where the layout matters.
    const QByteArray parent = QFile::encodeName(QFileInfo(path).absolutePath());
    const QByteArray from = QFile::encodeName(QFileInfo(path).fileName());
    const QByteArray to = from + ".taken";
    const auto renamed = asSecondUser(
        [&] { return QByteArray(::rename(from.constData(), to.constData()) == 0 ? "yes" : "no"); }, parent);
    if (renamed != "yes")
        return false;
    ::rename((parent + '/' + to).constData(), (parent + '/' + from).constData());
    return true;
}

enum class Needs { nothing, root, privateGroup };

struct PrivacyLayout {
    const char* name;
    // Lays the folders out; false when it cannot be laid out.
    std::function<bool(test::IsolatedEnvironment&)> make;
    // What the second user would rename to take the files over; empty where nothing is open to them.
    std::function<QString(test::IsolatedEnvironment&)> opening;
    // The entry the refusal names, and what it says of it and the command that mends it; no entry where a
    // private folder is found.
    std::function<QString(test::IsolatedEnvironment&)> fault;
    const char* refusal;
    const char* mends;
    Needs needs = Needs::nothing;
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

bool sharedGroupMayWrite(const QString& path, int mode) {
    const auto group = sharedGroup();
    return group && groupOf(path, *group) && modeOf(path, mode);
}

const auto none = [](test::IsolatedEnvironment&) { return QString(); };
const auto home = [](test::IsolatedEnvironment& env) { return env.home(); };
const auto cache = [](test::IsolatedEnvironment& env) { return cacheFolder(env); };
const auto openFolder = [](test::IsolatedEnvironment& env) { return env.root() + "/open"; };

const PrivacyLayout privacyLayouts[] = {
    {"PrivateRuntimeFolder", [](auto&) { return true; }, none, none, "", ""},
    {"PrivateCacheFolder", withoutRuntime, none, none, "", ""},
    {"HomeAnyoneMayWrite", [](auto& env) { return withoutRuntime(env) && modeOf(env.home(), 0777); }, cache,
     home, "is writable by other users", "chmod o-w "},
    {"HomeAnyoneAndASharedGroupMayWrite",
     [](auto& env) { return withoutRuntime(env) && sharedGroupMayWrite(env.home(), 0777); }, cache, home,
     "is writable by other users", "chmod go-w ", Needs::root},
    // A group lets no one else in where it has no other member: the user's own, root's.
    {"HomeItsPrivateGroupMayWrite", [](auto& env) { return withoutRuntime(env) && modeOf(env.home(), 0775); },
     none, none, "", "", Needs::privateGroup},
    {"HomeParentItsPrivateGroupMayWrite",
     [](auto& env) { return withoutRuntime(env) && modeOf(env.root(), 0775); }, none, none, "", "",
     Needs::privateGroup},
    {"CacheItsPrivateGroupMayWrite",
     [](auto& env) { return withoutRuntime(env) && modeOf(cacheFolder(env), 0775); }, none, none, "", "",
     Needs::privateGroup},
    {"HomeASharedGroupMayWrite",
     [](auto& env) { return withoutRuntime(env) && sharedGroupMayWrite(env.home(), 0775); }, cache, home,
     "is writable by other users, through its group", "chmod g-w ", Needs::root},
    {"CacheASharedGroupMayWrite",
     [](auto& env) { return withoutRuntime(env) && sharedGroupMayWrite(cacheFolder(env), 0770); },
     [](auto& env) { return cacheFolder(env) + "/Corvane"; }, cache,
     "is writable by other users, through its group", "chmod g-w ", Needs::root},
    {"CacheASharedGroupMayWriteButNotList",
     [](auto& env) { return withoutRuntime(env) && sharedGroupMayWrite(cacheFolder(env), 0730); },
     [](auto& env) { return cacheFolder(env) + "/Corvane"; }, cache,
     "is writable by other users, through its group", "chmod g-w ", Needs::root},
    // Another group is not judged by whom the user database names in it, as that may not be all.
    {"HomeAnotherGroupWithNoMemberMayWrite",
     [](auto& env) {
         const auto group = test::emptyGroup();
         return withoutRuntime(env) && group && groupOf(env.home(), *group) && modeOf(env.home(), 0775);
     },
     none, home, "is writable by other users, through its group", "chmod g-w ", Needs::root},
    // Who is in a group the database does not know cannot be told.
    {"HomeAnUnlistedGroupMayWrite",
     [](auto& env) {
         return withoutRuntime(env) && !groupIsListed(secondUser) && groupOf(env.home(), secondUser) &&
                modeOf(env.home(), 0775);
     },
     none, home, "is writable by other users, through its group 4242, which is not in the group database",
     "chmod g-w ", Needs::root},
    {"CacheHomeUnderAFolderAnyoneMayWrite",
     [](auto& env) {
         env.unsetVariable("XDG_RUNTIME_DIR");
         env.setVariable("XDG_CACHE_HOME", QFile::encodeName(env.root() + "/open/cache"));
         return QDir().mkpath(env.root() + "/open/cache") && modeOf(env.root() + "/open", 0777);
     },
     [](auto& env) { return env.root() + "/open/cache"; }, openFolder, "is writable by other users",
     "chmod o-w "},
    {"PrivateRuntimeFolderUnderOneAnyoneMayWrite",
     [](auto& env) {
         env.setVariable("XDG_RUNTIME_DIR", QFile::encodeName(env.root() + "/open/run"));
         return QDir().mkpath(env.root() + "/open/run") && modeOf(env.root() + "/open/run", 0700) &&
                modeOf(env.root() + "/open", 0777);
     },
     // Passed over for the cache folder, which nobody else may rename.
     none, none, "", ""},
    {"CacheAnotherUsersStickyFolder", [](auto& env) { return othersStickyCache(env, cacheFolder(env)); },
     [](auto& env) { return cacheFolder(env) + "/Corvane"; }, cache, "belongs to another user (4242)",
     "sudo chown ", Needs::root},
    {"CacheALinkToAnotherUsersStickyFolder",
     [](auto& env) {
         return othersStickyCache(env, env.root() + "/theirs") &&
                QFile::link(env.root() + "/theirs", cacheFolder(env));
     },
     [](auto& env) { return env.root() + "/theirs/Corvane"; },
     [](auto& env) { return env.root() + "/theirs"; }, "belongs to another user (4242)", "sudo chown ",
     Needs::root},
    {"CacheALinkToAPrivateFolder",
     [](auto& env) {
         env.unsetVariable("XDG_RUNTIME_DIR");
         return QDir().mkpath(env.root() + "/mine") && QFile::link(env.root() + "/mine", cacheFolder(env));
     },
     none, none, "", ""},
    {"CacheALinkIntoAFolderAnyoneMayWrite",
     [](auto& env) {
         env.unsetVariable("XDG_RUNTIME_DIR");
         return QDir().mkpath(env.root() + "/open/mine") && modeOf(env.root() + "/open", 0777) &&
                QFile::link(env.root() + "/open/mine", cacheFolder(env));
     },
     [](auto& env) { return env.root() + "/open/mine"; }, openFolder, "is writable by other users",
     "chmod o-w "},
    // A sticky folder lets nobody else rename what is the user's own in it...
    {"CacheTheUsersOwnInAStickyHome",
     [](auto& env) { return withoutRuntime(env) && modeOf(env.home(), 01777); }, none, none, "", ""},
    // ...but what another user owns in it is theirs to swap, and the refusal names it, not the home.
    {"CacheAnotherUsersInAStickyHome",
     [](auto& env) { return withoutRuntime(env) && modeOf(env.home(), 01777) && giveAway(cacheFolder(env)); },
     cache, cache, "belongs to another user (4242)", "sudo chown ", Needs::root},
};

// A folder anyone may write is open to its group too: where the user's own group has others in it, the
// command takes the group's write away as well.
// What is another user's is made this user's.
QString mending(const QString& command) {
    if (command == QLatin1String("sudo chown "))
        return command + test::thisUsersName() + " ";
    return command == QLatin1String("chmod o-w ") && !privateGroup() ? QStringLiteral("chmod go-w ")
                                                                     : command;
}

class PrivacyLayoutTest : public IsolatedTest, public ::testing::WithParamInterface<PrivacyLayout> {};

// Every layout where another user could rename something on the way to the private folder is refused,
// naming the entry at fault and the command that mends it, or passed over for one they cannot; as the
// second user, they can rename what the layout opens to them and nothing on the way to the folder the
// program takes.
TEST_P(PrivacyLayoutTest, AFolderIsPrivateOnlyWhenNothingAboveItIsOpenToOthers) {
    const PrivacyLayout& the = GetParam();
    if (the.needs == Needs::root && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user or group";
    if (the.needs == Needs::privateGroup && !privateGroup())
        GTEST_SKIP() << "this user's own group has other members";
    ASSERT_TRUE(the.make(env));
    const auto folder = privateTemporaryDirectory("helpers");
    if (const QString fault = the.fault(env); !fault.isEmpty()) {
        ASSERT_FALSE(folder) << folder->toStdString();
        EXPECT_TRUE(folder.error().startsWith(fault + " " + QLatin1String(the.refusal)))
            << folder.error().toStdString();
        EXPECT_TRUE(folder.error().contains("`" + mending(the.mends) + fault + "` mends it"))
            << folder.error().toStdString();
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

// Root's entries are trusted as this user's own are: a folder of root's that only root may write, even
// in the sticky /tmp, holds a private folder, and so does one that root's group may write. Judged by the
// second user, for whom root is another owner.
struct RootLayout {
    const char* name;
    uid_t owner;
    int mode;
    // The start of the refusal, after the folder's path; empty where the folder below it is private.
    const char* refusal;
};

const RootLayout rootLayouts[] = {
    {"RootsFolder", 0, 0755, ""},
    {"RootsFolderItsGroupMayWrite", 0, 0775, ""},
    {"RootsStickyFolderAnyoneMayWrite", 0, 01777, ""},
    {"AnotherUsersFolder", thirdUser, 0755, " belongs to another user (4243)"},
    {"RootsFolderAnyoneMayWrite", 0, 0777, " is writable by other users: `chmod o-w "},
};

class RootLayoutTest : public ::testing::TestWithParam<RootLayout> {};

TEST_P(RootLayoutTest, RootsEntriesInTheStickyTmpAreTrustedAndTheRefusalNamesTheEntryAtFault) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    const RootLayout& the = GetParam();
    // In the sticky /tmp itself, where other users meet.
    QByteArray made = "/tmp/corvane-privacy-XXXXXX";
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    const QString folder = QFile::decodeName(made);
    const auto removed = qScopeGuard([&] { test::removeFolderTree(made); });
    const QString mine = folder + "/mine";
    ASSERT_TRUE(QDir().mkpath(mine) && modeOf(mine, 0700) && giveAway(mine));
    ASSERT_TRUE(::chown(made.constData(), the.owner, 0) == 0 && modeOf(folder, the.mode));

    const auto refusal =
        asSecondUser([&] { return folderPrivacyRefusal(mine).value_or(QString()).toUtf8(); });
    ASSERT_TRUE(refusal);
    const QString said = QString::fromUtf8(*refusal);
    if (*the.refusal)
        EXPECT_TRUE(said.startsWith(folder + QLatin1String(the.refusal))) << said.toStdString();
    else
        EXPECT_EQ(said, QString());
}

INSTANTIATE_TEST_SUITE_P(Layouts, RootLayoutTest, ::testing::ValuesIn(rootLayouts),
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
    EXPECT_EQ(refused.error(),
              open + " is writable by other users: `" + mending("chmod o-w ") + open + "` mends it");
    ASSERT_TRUE(modeOf(open, 01777));
    EXPECT_TRUE(checkOwnFolder(open + "/mine")) << "a sticky folder keeps others off the user's own entry";
}

} // namespace
