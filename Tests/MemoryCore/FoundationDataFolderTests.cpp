// The data folder against Platform's appDataDirectory(): the same folder from the same environment, and
// the same folders left behind with the same modes.
#include "MemoryCore/DataFolder.h"
#include "MemoryCore/UserDataHome.h"
#include "Platform/AppDataDirectory.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using corvane::test::unixMode;

namespace {

// Gives each scenario its own folder and helpers to set the environment and the modes in it. The
// environment comes from IsolatedTest as env. The tests run the same preparation twice, once for
// each implementation, and compare what is left behind.
class FoundationDataFolder : public test::IsolatedTest {
protected:
    // A fresh folder per scenario, so that the port and the Qt code each start from the same state.
    QString scenario(const QString& name) {
        // The counter goes up with each call, so a repeated name still gets a new folder:
        // "ours-1", "theirs-2", "ours-3".
        const QString path = env.root() + "/" + name + "-" + QString::number(++m_count);
        QDir().mkpath(path);
        return path;
    }

    void setDataHome(const QString& path) { env.setVariable("XDG_DATA_HOME", QFile::encodeName(path)); }

    // The mode is set in a separate step because the mode of a newly made folder is cut down by
    // the process's umask. Only the last folder of the path gets it, and one that exists already
    // is changed too.
    static void makeFolder(const QString& path, int mode) {
        QDir().mkpath(path);
        ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
    }

    // stat follows links, so for a link this is the mode of the folder it points to. A path that
    // does not exist gives -1, which lets a missing folder be compared like any other result.
    static int targetMode(const QString& path) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return -1;
        // Drops the file type and keeps the permissions with the set-user, set-group and sticky
        // bits.
        return int(info.st_mode & 07777);
    }

private:
    int m_count = 0;
};

// What one call leaves behind: the folder it returned, or none if it refused, and the mode found
// on disk. Both are compared, so a refusal that still changed something on disk is noticed.
struct Outcome {
    std::optional<std::string> folder;
    int mode = -1;
    bool operator==(const Outcome&) const = default;
};

// Used by GoogleTest to print a mismatch. Modes are shown in octal, where the -1 of a missing
// folder reads 37777777777.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    return out << outcome.folder.value_or("(none)") << " mode " << std::oct << outcome.mode;
}

} // namespace

// Which folder the environment names, without creating anything (the user database's home is the real
// one, so it is only read here).
TEST_F(FoundationDataFolder, UserDataHomeFollowsTheEnvironmentAsPlatformDoes) {
    // No value means that the variable is unset, which is a different case from one set to an
    // empty text.
    struct Case {
        std::optional<QByteArray> home;
        std::optional<QByteArray> dataHome;
    };
    // The table gives no expected folders: Platform's answer for the same environment is the
    // expected value. The rows mix absolute, relative and empty values with paths that hold double
    // slashes, "." and "..", some of which climb above the root.
    const Case cases[] = {
        {"/home/someone", "/data/home"},
        {"/home/someone", std::nullopt},
        {"/home/someone", ""},
        {"/home/someone", "relative/data"},
        {"/home/someone", "./data"},
        {"/home/someone", "~/data"},
        {"/home//someone/./x/../", "//data//home/./a/../b/"},
        {"/", std::nullopt},
        {"//", "/"},
        {"relative/home", std::nullopt},
        {"/home/someone", "/.."},
        {"/home/someone", "/a/../../b"},
        {"/..", std::nullopt},
        {"a/../..", std::nullopt},
        {std::nullopt, "/data/home"},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {std::nullopt, "relative"},
    };
    for (const Case& c : cases) {
        // Both variables are set or unset in every round, so nothing is carried over from the row
        // before.
        if (c.home)
            env.setVariable("HOME", *c.home);
        else
            env.unsetVariable("HOME");
        if (c.dataHome)
            env.setVariable("XDG_DATA_HOME", *c.dataHome);
        else
            env.unsetVariable("XDG_DATA_HOME");
        // Both functions read the same environment one after the other, and the message repeats
        // it, as the paths alone would not tell which row failed.
        EXPECT_EQ(memorycore::userDataHome(), userDataHome().toStdString())
            << "HOME=" << c.home.value_or("(unset)").toStdString()
            << " XDG_DATA_HOME=" << c.dataHome.value_or("(unset)").toStdString();
    }
    // Without HOME the user database's home is used, never the root of the file system.
    env.unsetVariable("HOME");
    env.unsetVariable("XDG_DATA_HOME");
    // An account without an entry or with an empty home has nothing to compare with, so the check
    // is left out there.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir && *entry->pw_dir) {
        // The home is cleaned first because the database may spell it with extra slashes, which
        // the result does not have.
        EXPECT_EQ(memorycore::userDataHome(), memorycore::cleanPath(entry->pw_dir) + "/.local/share");
    }
}

// Each row is prepared and run twice, in separate folders, because the first call may already
// create the folder or change its mode.
TEST_F(FoundationDataFolder, DataFolderIsAppDataDirectoryWithTheSameModes) {
    struct Case {
        const char* name;
        // Prepares the scenario's folder and the environment; gives the folder whose mode matters.
        std::function<QString(const QString&)> prepare;
    };
    // The rows share one environment and its changes last from row to row, so each row sets or
    // unsets XDG_DATA_HOME itself.
    const Case cases[] = {
        {"missing with its parents",
         [this](const QString& root) {
             // Neither a nor b exists yet, so the parents have to be made along with the folder.
             setDataHome(root + "/a/b");
             return root + "/a/b/Corvane";
         }},
        {"open to others",
         [this](const QString& root) {
             makeFolder(root + "/Corvane", 0755);
             setDataHome(root);
             return root + "/Corvane";
         }},
        {"open to the group only",
         [this](const QString& root) {
             makeFolder(root + "/Corvane", 0750);
             setDataHome(root);
             return root + "/Corvane";
         }},
        {"closed to its owner too",
         [this](const QString& root) {
             makeFolder(root + "/Corvane", 0500);
             setDataHome(root);
             return root + "/Corvane";
         }},
        {"a link to an open folder",
         [this](const QString& root) {
             makeFolder(root + "/target", 0755);
             QFile::link(root + "/target", root + "/Corvane");
             setDataHome(root);
             return root + "/target";
         }},
        {"a file in its place",
         [this](const QString& root) {
             // Opening the file for writing creates it, and it is closed again when the lambda
             // returns, before the folder is asked for.
             QFile file(root + "/Corvane");
             file.open(QIODevice::WriteOnly);
             setDataHome(root);
             return root + "/Corvane";
         }},
        {"a file in its parent's place",
         [this](const QString& root) {
             // Nothing can exist below a file, so the mode read for this row is -1 on both sides.
             QFile file(root + "/data");
             file.open(QIODevice::WriteOnly);
             setDataHome(root + "/data");
             return root + "/data/Corvane";
         }},
        {"under HOME when XDG_DATA_HOME is unset",
         [this](const QString& root) {
             env.setVariable("HOME", QFile::encodeName(root));
             env.unsetVariable("XDG_DATA_HOME");
             return root + "/.local/share/Corvane";
         }},
        {"under HOME when XDG_DATA_HOME is relative",
         [this](const QString& root) {
             // A relative value has to count as unset, so HOME is set to the scenario's folder to
             // catch the result.
             env.setVariable("HOME", QFile::encodeName(root));
             setDataHome("relative/data");
             return root + "/.local/share/Corvane";
         }},
        {"under XDG_DATA_HOME when HOME is unset",
         [this](const QString& root) {
             env.unsetVariable("HOME");
             setDataHome(root + "/data");
             return root + "/data/Corvane";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString ours = scenario("ours");
        const QString modeOf = c.prepare(ours);
        const auto folder = memorycore::dataFolder();
        // The mode is read after the call, so it shows what the call left behind and not what
        // prepare set up.
        const Outcome mine{folder, targetMode(modeOf)};

        const QString theirs = scenario("theirs");
        const QString theirModeOf = c.prepare(theirs);
        const auto directory = appDataDirectory();
        // The two folders differ in the scenario's name, so Platform's ".../theirs-2/Corvane" is
        // rewritten to ".../ours-1/Corvane" before the comparison.
        Outcome expected{directory ? std::optional(directory->toStdString()) : std::nullopt,
                         targetMode(theirModeOf)};
        // The same folder up to the scenario's own name.
        if (expected.folder)
            expected.folder = QString::fromStdString(*expected.folder).replace(theirs, ours).toStdString();
        EXPECT_EQ(mine, expected);
    }
}

// Compares the returned success and the modes of all the levels, so a call that fails halfway has
// to leave the same levels changed.
TEST_F(FoundationDataFolder, PrivateFoldersAreMadeAsTheStoreMakesThem) {
    struct Case {
        const char* name;
        std::function<void(const QString& base)> prepare;
        const char* path; // under the scenario's folder
    };
    // Paths are given relative to the scenario's folder, so a row can also name the base itself or
    // a folder beside it.
    const Case cases[] = {
        {"two missing levels", [](const QString&) {}, "base/Projects/key"},
        {"an open middle level", [](const QString& base) { makeFolder(base + "/Projects", 0755); },
         "base/Projects/key"},
        {"an open last level", [](const QString& base) { makeFolder(base + "/Projects/key", 0777); },
         "base/Projects/key"},
        {"private already", [](const QString& base) { makeFolder(base + "/Projects/key", 0700); },
         "base/Projects/key"},
        {"a file in the middle",
         [](const QString& base) {
             QFile file(base + "/Projects");
             file.open(QIODevice::WriteOnly);
         },
         "base/Projects/key"},
        {"a file at the end",
         [](const QString& base) {
             makeFolder(base + "/Projects", 0755);
             QFile file(base + "/Projects/key");
             file.open(QIODevice::WriteOnly);
         },
         "base/Projects/key"},
        {"outside the base", [](const QString& base) { makeFolder(base + "/../elsewhere", 0755); },
         "elsewhere/key"},
        {"the base itself", [](const QString& base) { ::chmod(QFile::encodeName(base).constData(), 0755); },
         "base"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs one implementation from a fresh start: base folder, the row's preparation, the
        // call, then the modes. Both sides go through the same steps and differ only in the make
        // function.
        const auto run = [&](const QString& root,
                             const std::function<bool(const QString&, const QString&)>& make) {
            const QString base = root + "/base";
            // The base starts open to others, which shows whether a call tightens it as well or
            // only the levels below.
            makeFolder(base, 0755);
            c.prepare(base);
            const bool made = make(base, root + "/" + c.path);
            // The same five levels are read for every row, those it does not mention included, so
            // a folder made or changed by one side alone shows up.
            std::vector<int> modes;
            for (const char* level :
                 {"base", "base/Projects", "base/Projects/key", "elsewhere", "elsewhere/key"})
                modes.push_back(unixMode(root + "/" + level));
            return std::pair{made, modes};
        };
        const auto mine = run(scenario("ours"), [](const QString& base, const QString& path) {
            return memorycore::makePrivateFolder(base.toStdString(), path.toStdString());
        });
        // The Qt store makes each level below the data folder private in turn.
        const auto expected = run(scenario("theirs"), [](const QString& base, const QString& path) {
            // Walks up from the path to the base and puts each level in front, so the outermost
            // comes first: base/Projects, then base/Projects/key. A parent has to be there and
            // private before its child. The slash after the base leaves out the base itself and
            // neighbours whose names merely start the same.
            QStringList levels;
            for (QString level = path; level.startsWith(base + "/"); level = QFileInfo(level).path())
                levels.prepend(level);
            // For the base itself or a path outside it the walk finds nothing, and the path is
            // then handled as a single level.
            if (levels.isEmpty())
                levels.append(path);
            // Stops at the first level that fails and leaves the deeper ones alone, which the
            // modes read afterwards depend on.
            for (const QString& level : levels)
                if (!ensurePrivateDirectory(level))
                    return false;
            return true;
        });
        EXPECT_EQ(mine, expected);
    }
}

// Both programs take away what the group and others may do with the data folder and the folders below it,
// and never give anything: a folder the user made read-only stays read-only.
TEST_F(FoundationDataFolder, FoldersAreTightenedNeverLoosened) {
    // The mode after is the mode before with the group's and others' bits taken away: 0755 becomes
    // 0700 and 0511 becomes 0500. The owner's bits stay as they are.
    struct Case {
        int before;
        int after;
    };
    const Case cases[] = {{0755, 0700}, {0555, 0500}, {0750, 0700}, {0700, 0700}, {0500, 0500}, {0511, 0500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::number(c.before, 8).toStdString());
        const QString root = scenario("modes");
        setDataHome(root);
        const QString base = root + "/Corvane";
        const QString below = base + "/Projects";
        // The inner folder has to come first. With 0500 already set on the base, an ordinary user
        // could not make Projects inside it. The second call finds the base in place and only sets
        // its mode.
        makeFolder(below, c.before);
        makeFolder(base, c.before);
        // dataFolder is responsible for the Corvane folder and makePrivateFolder for the one
        // below, so each is checked right after its own call.
        EXPECT_TRUE(memorycore::dataFolder().has_value());
        EXPECT_EQ(targetMode(base), c.after);
        EXPECT_TRUE(memorycore::makePrivateFolder(base.toStdString(), below.toStdString()));
        EXPECT_EQ(targetMode(below), c.after);

        ::chmod(QFile::encodeName(base).constData(), mode_t(c.before));
        ::chmod(QFile::encodeName(below).constData(), mode_t(c.before));
        // Both modes have just been put back. Otherwise Platform would find folders that are tight
        // already and these checks would show nothing about it.
        EXPECT_TRUE(appDataDirectory().has_value());
        EXPECT_EQ(targetMode(base), c.after);
        EXPECT_TRUE(ensurePrivateDirectory(below));
        // Read before both folders go back to 0700. Left at 0500, Corvane would not let an
        // ordinary user remove the Projects folder from it.
        EXPECT_EQ(targetMode(below), c.after);
        ::chmod(QFile::encodeName(base).constData(), 0700);
        ::chmod(QFile::encodeName(below).constData(), 0700);
    }
}
